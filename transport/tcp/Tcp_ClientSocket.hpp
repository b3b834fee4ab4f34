#pragma once
// Tcp_ClientSocket: opens an outgoing stream to a server without blocking the caller for longer
// than a time-out, and hands it over as a shared Connection.
#include <atomic>
#include <chrono>
#include <memory>

#include "transport/tcp/Connection.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

class Tcp_ClientSocket {
 public:
  enum class Result { kConnected, kRefused, kTimedOut, kFailed, kStopped };

  // Connects to the resolved `server`, waiting at most `timeout` and giving up at once when
  // `stop` is set. The connection on success, else null with the reason in `result`.
  static std::shared_ptr<Connection> connect(HostAddress server, std::chrono::milliseconds timeout,
                                             const std::atomic<bool>& stop, Result& result);
};

}  // namespace vx
