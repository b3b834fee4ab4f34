#pragma once
// Tcp_ClientSocket: starts an outgoing stream to a server without blocking the caller, and hands
// it over as a shared Connection that is still connecting; the poll thread sees it through.
#include <cstdint>
#include <memory>
#include <string>

#include "transport/tcp/Connection.hpp"
#include "transport/tcp/StreamCipher.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

struct ClientSocketOptions {
  // Secures the stream; its handshake is part of connecting.
  const StreamSecurity* security = nullptr;
  // The local address (network order) and port the stream starts from, so that a peer that
  // reuses streams finds it at the address our Contact names; 0 leaves the choice to the system.
  std::uint32_t localAddress = 0;
  std::uint16_t localPort = 0;
};


class Tcp_ClientSocket {
 public:
  using Options = ClientSocketOptions;

  // Starts connecting to the resolved `server`, to be done, handshake included, by `deadline`.
  // The connection, or null with errno in `error` (and, for a secured stream that could not
  // be set up, the reason in `failure`) when it failed at once.
  static std::shared_ptr<Connection> connect(HostAddress server, Connection::Clock::time_point deadline, int& error,
                                             const Options& options = {}, std::string* failure = nullptr);
};

}  // namespace vx
