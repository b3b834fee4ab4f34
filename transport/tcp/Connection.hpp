#pragma once
// Connection: one stream socket, shared by every thread that uses it. The descriptor belongs to
// the object and is closed only when its last reference goes; closing the connection shuts the
// socket down, which wakes any thread waiting on it, but never frees the number while another
// thread may still use it. Sockets are non-blocking: what the socket cannot take at once waits
// in the connection's output, which the poll thread writes as the peer reads. A secured stream
// counts as connecting until its handshake has verified the peer, so no byte of its output ever
// leaves before that, and none in clear.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "sip/data/Data.hpp"
#include "transport/tcp/StreamCipher.hpp"

namespace vx {

class Connection {
 public:
  using Clock = std::chrono::steady_clock;
  // A read that found nothing waiting.
  static constexpr ssize_t kNothingToRead = -2;
  // finishConnect's answer while the handshake goes on.
  static constexpr int kStillConnecting = -1;

  // Takes the descriptor of a non-blocking stream socket, connected or, with a deadline, still
  // connecting (output then waits until finishConnect). A `cipher` secures the stream: it needs
  // a deadline, by which its handshake must be done too.
  Connection(int socket, const sockaddr_in& peer, std::optional<Clock::time_point> connectDeadline = std::nullopt,
             std::unique_ptr<StreamCipher> cipher = nullptr);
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
  // True while output waits for the peer to read, or the connect, the handshake or a read for the
  // socket to take more.
  bool wantsWrite() const;
  // The last read could not go on before the cipher wrote (a key update): it is tried again once
  // the socket takes output.
  bool readWantsWrite() const { return readWantsWrite_.load(); }
  bool isConnecting() const { return connecting_.load(); }
  // When a connect still going on times out; never when none is.
  Clock::time_point connectTimesOutAt() const { return isConnecting() ? connectDeadline_ : Clock::time_point::max(); }
  bool connectTimedOut(Clock::time_point now) const { return now > connectTimesOutAt(); }
  // Each time the socket reports progress of the connect or the handshake: 0 and the waiting
  // output written, kStillConnecting, or the error (failureText then says it for a user).
  int finishConnect();
  // Why the connect or handshake failed; poll thread only.
  const std::string& failureText() const { return failureText_; }
  // Decrypted bytes wait in the cipher: the socket will not report them.
  bool hasBufferedInput() const;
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
  // With outputLock_ held: one write to the socket, through the cipher if there is one; the
  // byte count, 0 when the socket takes nothing now, -1 when the stream failed.
  ssize_t writeSome(const char* data, std::size_t size);
  // Poll thread: drives the handshake once the socket is connected.
  int continueHandshake();
  void noteActivity() { lastActivity_ = Clock::now().time_since_epoch().count(); }

  const int socket_;
  const sockaddr_in peer_;
  std::atomic<bool> live_{true};
  std::atomic<bool> connecting_;
  const Clock::time_point connectDeadline_;
  // The cipher is used under outputLock_ by readers and writers alike: a session is not safe
  // from two threads at once.
  const std::unique_ptr<StreamCipher> cipher_;
  std::atomic<bool> socketConnected_;                 // the handshake's part of connecting may start
  std::atomic<bool> handshakeWantsWrite_{false};
  std::atomic<bool> readWantsWrite_{false};
  std::string failureText_;        // poll thread only
  mutable std::mutex outputLock_;  // guards output_, lastProgress_ and the cipher
  std::string output_;             // bytes accepted by send and not yet taken by the socket
  Clock::time_point lastProgress_;
  std::atomic<std::size_t> pendingBytes_{0};  // output_'s size, read without the lock
  std::atomic<Clock::rep> lastActivity_;      // written by readers and writers alike
};

}  // namespace vx
