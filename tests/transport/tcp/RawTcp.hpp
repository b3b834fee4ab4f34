#pragma once
// Plain TCP peers for transport tests: a client that writes what a test gives it (well-formed or
// hostile) and reads with deadlines, and a server that accepts and reads only when told to.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vx::test {

inline sockaddr_in loopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// One stream socket, closed with the object.
class RawSocket {
 public:
  explicit RawSocket(int fd = -1) : fd_(fd) {}
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(RawSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RawSocket& operator=(RawSocket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }

  // Blocking write of everything; false when the stream is gone.
  bool write(std::string_view text) {
    while (!text.empty()) {
      ssize_t sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Reads into `received` until `done(received)` holds, the stream ends or the deadline passes;
  // true when `done` held.
  template <typename Done>
  bool readUntil(std::string& received, Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(received)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
      if (count <= 0) return done(received);
      received.append(chunk, static_cast<std::size_t>(count));
    }
    return true;
  }

  // True once the far end has reset the stream; reads nothing, so the peer sees a client that
  // does not read.
  bool waitReset(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    pollfd ready{fd_, 0, 0};
    return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1 && (ready.revents & (POLLERR | POLLHUP)) != 0;
  }

  // True once the far end has closed or reset the stream (what arrives first is discarded).
  bool waitClosed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) return true;
    }
  }

 private:
  int fd_;
};

// A client stream to 127.0.0.1:port, from another address of 127.0.0.0/8 when `from` names
// one. A small `receiveBuffer` makes a client that stops reading fill up soon.
inline RawSocket connectTo(std::uint16_t port, int receiveBuffer = 0, const char* from = nullptr) {
  RawSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (receiveBuffer > 0) ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  if (from != nullptr) {
    sockaddr_in source = loopbackAddress(0);
    ::inet_pton(AF_INET, from, &source.sin_addr);
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return RawSocket();
  }
  int on = 1;
  ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address = loopbackAddress(port);
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return RawSocket();
  return socket;
}

// A listener on a free port of 127.0.0.1; with `listening` false the port refuses connections.
class RawServer {
 public:
  explicit RawServer(bool listening = true, int receiveBuffer = 0) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receiveBuffer > 0) ::setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = loopbackAddress(0);
    ::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (listening) ::listen(socket_.fd(), 16);
  }
  std::uint16_t port() const { return port_; }

  // The next stream, or an invalid socket once the deadline passed.
  RawSocket accept(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    pollfd ready{socket_.fd(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return RawSocket();
    return RawSocket(::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  RawSocket socket_;
  std::uint16_t port_ = 0;
};

// Bytes waiting to be read on a socket.
inline int bytesWaiting(int fd) {
  int count = 0;
  ::ioctl(fd, FIONREAD, &count);
  return count;
}

}  // namespace vx::test
