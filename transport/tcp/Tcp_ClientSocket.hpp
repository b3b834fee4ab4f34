#pragma once
// Tcp_ClientSocket: starts an outgoing stream to a server without blocking the caller, and hands
// it over as a shared Connection that is still connecting; the poll thread sees it through.
#include <memory>

#include "transport/tcp/Connection.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

class Tcp_ClientSocket {
 public:
  // Starts connecting to the resolved `server`, to be done by `deadline`. The connection, or
  // null with errno in `error` when the connect failed at once.
  static std::shared_ptr<Connection> connect(HostAddress server, Connection::Clock::time_point deadline, int& error);
};

}  // namespace vx
