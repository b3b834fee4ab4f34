#include "transport/tcp/Tcp_ClientSocket.hpp"

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

std::shared_ptr<Connection> Tcp_ClientSocket::connect(HostAddress server, Connection::Clock::time_point deadline,
                                                      int& error) {
  Data serverText = server.getIpName();
  Log(tcp::kSipLogChannel, LOG_INFO, "%s %d", serverText.text(), server.getPort());
  PendingSocket socket;
  if (socket.get() < 0) {
    error = errno;
    return nullptr;
  }
  int on = 1;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &tcp::kSocketSendBufferBytes, sizeof tcp::kSocketSendBufferBytes);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(server.getPort());
  remote.sin_addr.s_addr = server.getIpV4();
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
    return std::make_shared<Connection>(socket.release(), remote);
  }
  if (errno == EINPROGRESS) return std::make_shared<Connection>(socket.release(), remote, deadline);
  error = errno;
  Log(tcp::kSipLogChannel, LOG_TRACE, "Failed to connect to server %s, reason %d", serverText.text(), error);
  return nullptr;
}

}  // namespace vx
