#pragma once
// Connection: one stream socket, shared by every thread that uses it. The descriptor belongs to
// the object and is closed only when its last reference goes; closing the connection shuts the
// socket down, which wakes any thread waiting on it, but never frees the number while another
// thread may still use it. Sockets are non-blocking: what the socket cannot take at once waits
// in the connection's output, which the poll thread writes as the peer reads.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "sip/data/Data.hpp"

namespace vx {

class Connection {
 public:
  using Clock = std::chrono::steady_clock;
  // A read that found nothing waiting.
  static constexpr ssize_t kNothingToRead = -2;

  // Takes the descriptor of a non-blocking stream socket, connected or, with a deadline, still
  // connecting (output then waits until finishConnect).
  Connection(int socket, const sockaddr_in& peer, std::optional<Clock::time_point> connectDeadline = std::nullopt);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int getSocket() const { return socket_; }
  bool isLive() const { return live_.load(); }
  // Shuts the socket down both ways and marks the connection dead; the descriptor stays open
  // until the last reference goes. Logs once.
  void close();
  // Makes the close of the descriptor reset the stream instead of ending it in order.
  void setResetOnClose();

  // Writes what the socket takes now and keeps the rest, behind any earlier output, for flush.
  // False, taking nothing, when the stream is closed or its output would pass `maxPending`.
  bool send(std::string_view text, std::size_t maxPending);
  // True while output waits for the peer to read, or for the connect to end.
  bool wantsWrite() const { return isConnecting() || pendingBytes_.load() > 0; }
  bool isConnecting() const { return connecting_.load(); }
  // When a connect still going on times out; never when none is.
  Clock::time_point connectTimesOutAt() const { return isConnecting() ? connectDeadline_ : Clock::time_point::max(); }
  bool connectTimedOut(Clock::time_point now) const { return now > connectTimesOutAt(); }
  // Once the socket reports the connect's end: 0 and the waiting output written, or the error.
  int finishConnect();
  // Writes waiting output as far as the socket takes it; false when the stream failed.
  bool flush();
  // When waiting output would count as stalled unless the peer takes some; never when none waits.
  Clock::time_point stallsAt(Clock::duration limit) const;
  // True when output has waited longer than `limit` without the peer taking any of it.
  bool isStalled(Clock::time_point now, Clock::duration limit) const { return now > stallsAt(limit); }
  // The last time bytes went either way (or the connection was made).
  Clock::time_point lastActivity() const { return Clock::time_point(Clock::duration(lastActivity_.load())); }
  // One recv: the byte count, 0 at an orderly close, -1 on error, kNothingToRead.
  ssize_t read(char* buffer, std::size_t size);

  // "a.b.c.d", the far end's address.
  Data getPeerIp() const;
  // The far end's IPv4 address, in network order.
  std::uint32_t getPeerAddress() const { return peer_.sin_addr.s_addr; }
  std::uint16_t getPeerPort() const { return ntohs(peer_.sin_port); }
  // "a.b.c.d:port".
  Data getPeerDescription() const;

 private:
  // With outputLock_ held: writes the front of output_; false when the stream failed.
  bool writePending();
  void noteActivity() { lastActivity_ = Clock::now().time_since_epoch().count(); }

  const int socket_;
  const sockaddr_in peer_;
  std::atomic<bool> live_{true};
  std::atomic<bool> connecting_;
  const Clock::time_point connectDeadline_;
  mutable std::mutex outputLock_;  // guards output_ and lastProgress_
  std::string output_;             // bytes accepted by send and not yet taken by the socket
  Clock::time_point lastProgress_;
  std::atomic<std::size_t> pendingBytes_{0};  // output_'s size, read without the lock
  std::atomic<Clock::rep> lastActivity_;      // written by readers and writers alike
};

}  // namespace vx
