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

// Binds the socket to the local address and port asked for. A port a listener holds leaves the
// choice to the system: the stream still works, only a peer reusing it by address would not
// find it.
void bindLocal(int socket, const Tcp_ClientSocket::Options& options) {
  if (options.localPort == 0) return;
  int on = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(options.localPort);
  local.sin_addr.s_addr = options.localAddress;
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Log(tcp::kLogChannel, LOG_WARNING, "stream not bound to local port %d, reason %d; the system picks one",
        options.localPort, errno);
  }
}

std::shared_ptr<Connection> attempt(HostAddress& server, Connection::Clock::time_point deadline, int& error,
                                    const Tcp_ClientSocket::Options& options, std::string* failure) {
  Data serverText = server.getIpName();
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
  bindLocal(socket.get(), options);
  std::unique_ptr<StreamCipher> cipher;
  if (options.security) {
    std::string reason;
    cipher = options.security->clientSession(socket.get(), reason);
    if (!cipher) {
      Log(tcp::kLogChannel, LOG_ERROR, "no secure session for %s: %s", serverText.text(), reason.c_str());
      if (failure) *failure = reason;
      error = EPROTO;
      return nullptr;
    }
  }
  const int connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
  if (connected == 0 && !cipher) return std::make_shared<Connection>(socket.release(), remote);
  // A secured stream still has its handshake ahead, even when the connect ended at once.
  if (connected == 0 || errno == EINPROGRESS) {
    return std::make_shared<Connection>(socket.release(), remote, deadline, std::move(cipher));
  }
  error = errno;
  Log(tcp::kSipLogChannel, LOG_TRACE, "Failed to connect to server %s, reason %d", serverText.text(), error);
  return nullptr;
}

}  // namespace

std::shared_ptr<Connection> Tcp_ClientSocket::connect(HostAddress server, Connection::Clock::time_point deadline,
                                                      int& error, const Options& options, std::string* failure) {
  Log(tcp::kSipLogChannel, LOG_INFO, "%s %d", server.getIpName().text(), server.getPort());
  std::shared_ptr<Connection> connection = attempt(server, deadline, error, options, failure);
  if (connection || options.localPort == 0 || (error != EADDRNOTAVAIL && error != EADDRINUSE)) return connection;
  // An earlier stream from the same port to the same server may still wait out its close.
  Log(tcp::kLogChannel, LOG_WARNING, "local port %d busy towards %s, the system picks one", options.localPort,
      server.getIpName().text());
  Options unbound = options;
  unbound.localPort = 0;
  return attempt(server, deadline, error, unbound, failure);
}

}  // namespace vx
