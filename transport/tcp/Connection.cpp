/*
 * Drives one non-blocking stream socket. send appends to output_ under outputLock_ and writes what
 * the socket takes; the poll thread calls flush when wantsWrite says so, read when input arrives,
 * and finishConnect on connect progress. While connecting, output only accumulates: finishConnect
 * checks the connect's result, runs the cipher handshake through continueHandshake, then clears
 * connecting_ and flushes. Atomic flags and pendingBytes_ let wantsWrite answer without the lock;
 * lastProgress_ times stalls of waiting output, and lastActivity_ records traffic either way.
 */
#include "transport/tcp/Connection.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/log/Log.hpp"
#include "transport/tcp/TcpLimits.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

// Without a deadline, the socket counts as connected from the start; the default deadline is never
// consulted, because connectTimesOutAt checks isConnecting first.
Connection::Connection(int socket, const sockaddr_in& peer, std::optional<Clock::time_point> connectDeadline,
                       std::unique_ptr<StreamCipher> cipher)
    : socket_(socket),
      peer_(peer),
      connecting_(connectDeadline.has_value()),
      connectDeadline_(connectDeadline.value_or(Clock::time_point{})),
      cipher_(std::move(cipher)),
      socketConnected_(!connectDeadline.has_value()),
      lastActivity_(Clock::now().time_since_epoch().count()) {}

bool Connection::wantsWrite() const {
  // While connecting, writability is wanted until the socket connects, since that is how a
  // non-blocking connect reports completion, and afterwards only when the handshake asks for it.
  if (!isConnecting()) return pendingBytes_.load() > 0 || readWantsWrite_.load();
  return !socketConnected_.load() || handshakeWantsWrite_.load();
}

int Connection::finishConnect() {
  if (!socketConnected_.load()) {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR gives the result of the pending connect; a failing getsockopt yields its errno
    // instead.
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) return error;
    socketConnected_ = true;
  }
  if (cipher_) {
    int progress = continueHandshake();
    // kStillConnecting or an error leaves connecting_ true, so output keeps waiting.
    if (progress != 0) return progress;
  }
  {
    std::lock_guard guard(outputLock_);
    // Under the lock, a concurrent send either appended before this and is flushed below, or sees
    // the connection no longer connecting and writes itself. lastProgress_ restarts, so output
    // queued during the connect is not counted as stalled from then.
    connecting_ = false;
    lastProgress_ = Clock::now();
  }
  return flush() ? 0 : ECONNRESET;
}

int Connection::continueHandshake() {
  std::lock_guard guard(outputLock_);
  switch (cipher_->handshake()) {
    case StreamCipher::Progress::kDone:
      handshakeWantsWrite_ = false;
      noteActivity();
      return 0;
    case StreamCipher::Progress::kWantRead:
      // Waiting to read: writability is no longer asked for.
      handshakeWantsWrite_ = false;
      return kStillConnecting;
    case StreamCipher::Progress::kWantWrite:
      handshakeWantsWrite_ = true;
      return kStillConnecting;
    case StreamCipher::Progress::kFailed:
      break;
  }
  failureText_ = cipher_->failure();
  Log(tcp::kLogChannel, LOG_ERROR, "Handshake on connection %d with %s failed: %s", socket_,
      getPeerDescription().text(), failureText_.c_str());
  return ECONNABORTED;
}

bool Connection::hasBufferedInput() const {
  // Nothing counts as buffered before finishConnect completes.
  if (!cipher_ || isConnecting()) return false;
  std::lock_guard guard(outputLock_);
  return cipher_->hasBufferedInput();
}

Connection::~Connection() {
  // Only here is the descriptor freed; close merely shuts the socket down.
  if (::close(socket_) != 0) Log(tcp::kLogChannel, LOG_ERROR, "Error closing connection %d", socket_);
}

void Connection::close() {
  // exchange lets only the first caller log and shut down.
  if (!live_.exchange(false)) return;
  Log(tcp::kLogChannel, LOG_TRACE, "Closing connection %d", socket_);
  ::shutdown(socket_, SHUT_RDWR);
}

void Connection::setResetOnClose() {
  // Linger on with a zero timeout: closing sends a reset and discards unsent data.
  linger reset{1, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

bool Connection::send(std::string_view text, std::size_t maxPending) {
  std::lock_guard guard(outputLock_);
  if (!isLive()) return false;
  // Example: with maxPending 1000 and 900 bytes waiting, a 200-byte text is refused whole.
  if (output_.size() + text.size() > maxPending) {
    Log(tcp::kLogChannel, LOG_ERROR, "Output of connection %d would pass %zu bytes: the peer does not read", socket_,
        maxPending);
    return false;
  }
  // Earlier output goes first, so a message is never cut into by another.
  if (output_.empty()) lastProgress_ = Clock::now();
  output_.append(text);
  // While connecting, nothing is written and the text just waits.
  bool alive = isConnecting() || writePending();
  // Published after every change, so wantsWrite can read it without the lock.
  pendingBytes_ = output_.size();
  return alive;
}

bool Connection::flush() {
  std::lock_guard guard(outputLock_);
  if (isConnecting()) return true;
  bool alive = writePending();
  pendingBytes_ = output_.size();
  return alive;
}

bool Connection::writePending() {
  std::size_t written = 0;
  bool alive = true;
  // Writes until the socket takes nothing (0) or fails (-1).
  while (written < output_.size()) {
    ssize_t sent = writeSome(output_.data() + written, output_.size() - written);
    if (sent > 0) {
      written += static_cast<std::size_t>(sent);
      continue;
    }
    alive = sent == 0;
    break;
  }
  // Erased once at the end; progress and activity are noted only when bytes actually moved.
  if (written > 0) {
    output_.erase(0, written);
    lastProgress_ = Clock::now();
    noteActivity();
  }
  if (!alive) output_.clear();
  // An empty buffer that grew past kReadChunkBytes gives back its memory.
  if (output_.empty() && output_.capacity() > tcp::kReadChunkBytes) output_.shrink_to_fit();
  return alive;
}

ssize_t Connection::writeSome(const char* data, std::size_t size) {
  if (cipher_) {
    StreamCipher::Progress progress = StreamCipher::Progress::kDone;
    std::size_t sent = cipher_->write(data, size, progress);
    if (sent > 0) return static_cast<ssize_t>(sent);
    // The cipher took nothing but is not failed: treated like a full socket, and retried by flush.
    if (progress != StreamCipher::Progress::kFailed) return 0;
    Log(tcp::kLogChannel, LOG_ERROR, "Failed to write data on connection %d: %s", socket_, cipher_->failure().c_str());
    return -1;
  }
  for (;;) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE.
    ssize_t sent = ::send(socket_, data, size, MSG_NOSIGNAL);
    if (sent >= 0) return sent;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    Log(tcp::kLogChannel, LOG_ERROR, "Failed to write data, reason:%d", errno);
    return -1;
  }
}

Connection::Clock::time_point Connection::stallsAt(Clock::duration limit) const {
  std::lock_guard guard(outputLock_);
  // The maximum time point means the connection never counts as stalled.
  return isConnecting() || output_.empty() ? Clock::time_point::max() : lastProgress_ + limit;
}

ssize_t Connection::read(char* buffer, std::size_t size) {
  if (cipher_) {
    std::lock_guard guard(outputLock_);
    StreamCipher::Progress progress = StreamCipher::Progress::kDone;
    std::size_t count = cipher_->read(buffer, size, progress);
    // Set only when nothing was read because the cipher must write first; wantsWrite then asks for
    // writability.
    readWantsWrite_ = count == 0 && progress == StreamCipher::Progress::kWantWrite;
    if (count > 0) noteActivity();
    // kDone with no bytes returns 0, the orderly-close answer.
    if (count > 0 || progress == StreamCipher::Progress::kDone) return static_cast<ssize_t>(count);
    return progress == StreamCipher::Progress::kFailed ? -1 : kNothingToRead;
  }
  for (;;) {
    ssize_t count = ::recv(socket_, buffer, size, 0);
    if (count > 0) noteActivity();
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kNothingToRead;
    return -1;
  }
}

Data Connection::getPeerIp() const {
  return peer_.sin_family == AF_INET ? HostAddress::toDotted(peer_.sin_addr.s_addr) : Data("Unknown");
}

Data Connection::getPeerDescription() const {
  if (peer_.sin_family != AF_INET) return "Unknown";
  return getPeerIp() + ":" + Data(static_cast<int>(getPeerPort()));
}

}  // namespace vx
