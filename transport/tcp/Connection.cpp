#include "transport/tcp/Connection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/log/Log.hpp"
#include "transport/tcp/TcpLimits.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

Connection::Connection(int socket, const sockaddr_in& peer) : socket_(socket), peer_(peer) {}

Connection::~Connection() {
  if (::close(socket_) != 0) Log(tcp::kLogChannel, LOG_ERROR, "Error closing connection %d", socket_);
}

void Connection::close() {
  if (!live_.exchange(false)) return;
  Log(tcp::kLogChannel, LOG_TRACE, "Closing connection %d", socket_);
  ::shutdown(socket_, SHUT_RDWR);
}

void Connection::setResetOnClose() {
  linger reset{1, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

Connection::WriteResult Connection::writeAll(std::string_view text, std::chrono::milliseconds timeout,
                                             const std::atomic<bool>& stop) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!text.empty()) {
    if (stop.load()) return WriteResult::kStopped;
    if (!isLive()) return WriteResult::kFailed;
    ssize_t sent = ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      text.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Log(tcp::kLogChannel, LOG_ERROR, "Failed to write data, reason:%d", errno);
      return WriteResult::kFailed;
    }
    // The peer is not reading fast enough: wait for room, in slices, until the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      Log(tcp::kLogChannel, LOG_ERROR, "Write on connection %d timed out", socket_);
      return WriteResult::kTimedOut;
    }
    pollfd ready{socket_, POLLOUT, 0};
    ::poll(&ready, 1, static_cast<int>(std::min(left, tcp::kStopCheckInterval).count()));
  }
  return WriteResult::kWritten;
}

ssize_t Connection::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t count = ::recv(socket_, buffer, size, 0);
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
