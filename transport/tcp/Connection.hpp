#pragma once
// Connection: one stream socket, shared by every thread that uses it. The descriptor belongs to
// the object and is closed only when its last reference goes; closing the connection shuts the
// socket down, which wakes any thread waiting on it, but never frees the number while another
// thread may still use it. Sockets are non-blocking; waits go through poll with a deadline.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

#include "sip/data/Data.hpp"

namespace vx {

class Connection {
 public:
  enum class WriteResult { kWritten, kFailed, kTimedOut, kStopped };
  // A read that found nothing waiting.
  static constexpr ssize_t kNothingToRead = -2;

  // Takes the descriptor of a connected, non-blocking stream socket.
  Connection(int socket, const sockaddr_in& peer);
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

  // Writes every byte, waiting for room at most `timeout` in all, and giving up at once when
  // `stop` is set. Only one thread writes to a connection.
  WriteResult writeAll(std::string_view text, std::chrono::milliseconds timeout, const std::atomic<bool>& stop);
  // One recv: the byte count, 0 at an orderly close, -1 on error, kNothingToRead.
  ssize_t read(char* buffer, std::size_t size);

  // "a.b.c.d", the far end's address.
  Data getPeerIp() const;
  std::uint16_t getPeerPort() const { return ntohs(peer_.sin_port); }
  // "a.b.c.d:port".
  Data getPeerDescription() const;

 private:
  const int socket_;
  const sockaddr_in peer_;
  std::atomic<bool> live_{true};
};

}  // namespace vx
