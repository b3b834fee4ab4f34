#include "transport/tcp/Tcp_ClientSocket.hpp"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "runtime/log/Log.hpp"
#include "transport/tcp/TcpLimits.hpp"

namespace vx {

namespace {

// Closes a descriptor that no Connection owns yet.
class PendingSocket {
 public:
  PendingSocket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~PendingSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  PendingSocket(const PendingSocket&) = delete;
  PendingSocket& operator=(const PendingSocket&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Tcp_ClientSocket::Result failure(int error) {
  return error == ECONNREFUSED ? Tcp_ClientSocket::Result::kRefused : Tcp_ClientSocket::Result::kFailed;
}

}  // namespace

std::shared_ptr<Connection> Tcp_ClientSocket::connect(HostAddress server, std::chrono::milliseconds timeout,
                                                      const std::atomic<bool>& stop, Result& result) {
  Data serverText = server.getIpName();
  Log(tcp::kSipLogChannel, LOG_INFO, "%s %d", serverText.text(), server.getPort());
  PendingSocket socket;
  if (socket.get() < 0) {
    result = Result::kFailed;
    return nullptr;
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(server.getPort());
  remote.sin_addr.s_addr = server.getIpV4();

  int error = 0;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) error = errno;
  if (error == EINPROGRESS) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
      if (stop.load()) {
        result = Result::kStopped;
        return nullptr;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        Log(tcp::kSipLogChannel, LOG_TRACE, "Failed to connect to server %s, reason %d", serverText.text(), ETIMEDOUT);
        result = Result::kTimedOut;
        return nullptr;
      }
      pollfd ready{socket.get(), POLLOUT, 0};
      if (::poll(&ready, 1, static_cast<int>(std::min(left, tcp::kStopCheckInterval).count())) > 0) break;
    }
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  }
  if (error != 0) {
    Log(tcp::kSipLogChannel, LOG_TRACE, "Failed to connect to server %s, reason %d", serverText.text(), error);
    result = failure(error);
    return nullptr;
  }
  int on = 1;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  result = Result::kConnected;
  return std::make_shared<Connection>(socket.release(), remote);
}

}  // namespace vx
