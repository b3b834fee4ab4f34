#pragma once
// Tcp_ServerSocket: the listening socket of the TCP transport. It binds a port out of the
// account's range, skipping, in a range, ports whose listener was closed a short while ago (a
// peer may still hold streams to the old one), and accepts new streams without blocking.
#include <chrono>
#include <cstdint>
#include <memory>

#include "transport/tcp/Connection.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

class Tcp_ServerSocket {
 public:
  using Clock = std::chrono::steady_clock;

  // Binds through `local` (its port, or its range; both 0 is any port) and listens. A non-zero
  // `preferredPort` inside the range is tried first. Throws VNetworkException.
  explicit Tcp_ServerSocket(const HostAddress& local, int parity = 0, std::uint16_t preferredPort = 0);
  // Notes the port as recently closed, then closes the socket.
  ~Tcp_ServerSocket();
  Tcp_ServerSocket(const Tcp_ServerSocket&) = delete;
  Tcp_ServerSocket& operator=(const Tcp_ServerSocket&) = delete;

  int getSocket() const { return socket_; }
  std::uint16_t getPort() const { return port_; }

  // One waiting stream, non-blocking; null when none is waiting or the accept failed (`error`
  // then holds errno).
  std::shared_ptr<Connection> accept(int& error);

  // The process-wide table of recently closed listening ports.
  static void noteClosedPort(std::uint16_t port, Clock::time_point when);

 private:
  void bindRange(const HostAddress& local, int parity, std::uint16_t preferredPort);

  int socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vx
