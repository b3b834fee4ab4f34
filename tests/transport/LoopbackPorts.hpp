#pragma once
// Free UDP ports on the loopback network for transport tests, and sockets that hold ports taken.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vx::test {

// A socket bound to host:port for as long as it lives, UDP or a listening TCP one; bound() tells
// whether it got the port.
class PortHolder {
 public:
  PortHolder(const char* host, std::uint16_t port, int type = SOCK_DGRAM)
      : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &address.sin_addr);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             (type != SOCK_STREAM || ::listen(fd_, 1) == 0);
    socklen_t length = sizeof address;
    if (bound_ && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) port_ = ntohs(address.sin_port);
  }
  ~PortHolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  bool bound() const { return bound_; }
  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool bound_ = false;
  std::uint16_t port_ = 0;
};

// The first of `count` consecutive ports, all free on host at the time of the call, in a high
// range away from the well-known SIP ports; 0 when none was found.
inline std::uint16_t freeConsecutivePorts(const char* host, int count) {
  std::mt19937 generator(std::random_device{}());
  std::uniform_int_distribution<int> pick(20000, 60000 - count);
  for (int attempt = 0; attempt < 200; ++attempt) {
    int first = pick(generator);
    bool free = true;
    for (int i = 0; i < count && free; ++i) free = PortHolder(host, static_cast<std::uint16_t>(first + i)).bound();
    if (free) return static_cast<std::uint16_t>(first);
  }
  return 0;
}

// A port that no socket holds on host at the time of the call.
inline std::uint16_t freePort(const char* host) {
  PortHolder probe(host, 0);
  return probe.port();
}

}  // namespace vx::test
