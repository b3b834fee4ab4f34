/*
 * Opens a non-blocking IPv4 stream socket, binds it to the first usable port from a candidate list
 * built from the address's port range and parity, and listens, closing the socket again if binding
 * or listening throws. A process-wide table holds when each listener closed; range searches skip a
 * port still inside the hold, while a single fixed port is bound regardless. The destructor feeds
 * that table. Accept hands out non-blocking connections with Nagle's delay off and a fixed send
 * buffer size.
 */
#include "transport/tcp/Tcp_ServerSocket.hpp"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "runtime/log/Log.hpp"
#include "transport/tcp/TcpLimits.hpp"
#include "transport/tcp/VNetworkException.hpp"

namespace vx {

namespace {

// The two parity codes the constructor honours; any other value puts no parity on the port, and
// the step stays 1.
constexpr int kParityEven = 1;
constexpr int kParityOdd = 2;

// Port → when its listener was closed; guarded by recentlyClosedLock().
std::map<std::uint16_t, Tcp_ServerSocket::Clock::time_point>& recentlyClosed() {
  // Function-local statics are built on first use, so the table and its lock exist before any
  // listener needs them.
  static std::map<std::uint16_t, Tcp_ServerSocket::Clock::time_point> table;
  return table;
}
std::mutex& recentlyClosedLock() {
  static std::mutex lock;
  return lock;
}

// True when a range search must pass the port by; forgets entries old enough.
bool closedTooRecently(std::uint16_t port) {
  std::lock_guard guard(recentlyClosedLock());
  auto found = recentlyClosed().find(port);
  if (found == recentlyClosed().end()) return false;
  // Stale entries are erased only when looked up, so the table keeps one entry per port ever
  // closed until that port is searched again.
  if (Tcp_ServerSocket::Clock::now() - found->second < tcp::kRecentlyClosedPortHold) return true;
  recentlyClosed().erase(found);
  return false;
}

std::vector<std::uint16_t> candidatePorts(int minimum, int maximum, int step, bool randomOrder) {
  std::vector<std::uint16_t> ports;
  // The counter is an int rather than a uint16_t, so stepping past the last port ends the loop
  // instead of wrapping back to zero.
  for (int port = minimum; port <= maximum; port += step) ports.push_back(static_cast<std::uint16_t>(port));
  if (randomOrder) {
    // Seeded from the steady clock's tick count, so each search draws a different order.
    std::mt19937 generator(static_cast<std::uint32_t>(Tcp_ServerSocket::Clock::now().time_since_epoch().count()));
    std::shuffle(ports.begin(), ports.end(), generator);
  }
  return ports;
}

}  // namespace

// A later close of the same port overwrites the earlier time.
void Tcp_ServerSocket::noteClosedPort(std::uint16_t port, Clock::time_point when) {
  std::lock_guard guard(recentlyClosedLock());
  recentlyClosed()[port] = when;
}

Tcp_ServerSocket::Tcp_ServerSocket(const HostAddress& local, int parity, std::uint16_t preferredPort)
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
  if (socket_ < 0) {
    Log(tcp::kSipLogChannel, LOG_ERROR, "socket failed, reason: %d", errno);
    throw VNetworkException("socket", errno);
  }
  // Streams of an earlier listener still waiting out their close must not block a restart on a
  // fixed port; a port another listener holds stays refused.
  int on = 1;
  ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  try {
    bindRange(local, parity, preferredPort);
  } catch (...) {
    ::close(socket_);
    throw;
  }
}

Tcp_ServerSocket::~Tcp_ServerSocket() {
  // The time recorded here is what closedTooRecently measures the hold from.
  if (port_ != 0) noteClosedPort(port_, Clock::now());
  ::close(socket_);
}

void Tcp_ServerSocket::bindRange(const HostAddress& local, int parity, std::uint16_t preferredPort) {
  int minimum = local.getPort();
  int maximum = local.getUpperPort();
  if (minimum == 0 && maximum == 0) {
    minimum = tcp::kAnyPortFirst;
    maximum = tcp::kAnyPortLast;
  } else if (maximum == 0) {
    maximum = minimum;
  } else if (minimum == 0) {
    minimum = tcp::kAnyPortFirst;  // an upper port without a lower one: the range from the first free port
  }
  int step = 1;
  if (parity == kParityEven || parity == kParityOdd) {
    // Moves the lower bound onto the wanted parity, then steps by two. Example: 5061..5070 even
    // gives 5062, 5064 … 5070; 5060..5070 odd gives 5061 … 5069.
    if ((parity == kParityEven) == (minimum % 2 != 0)) ++minimum;
    step = 2;
  }
  std::vector<std::uint16_t> ports = candidatePorts(minimum, maximum, step, local.isRandomOrder());
  auto preferred = std::find(ports.begin(), ports.end(), preferredPort);
  // Rotation brings the preferred port to the front and keeps the others in their order: [5060,
  // 5062, 5064] with 5064 preferred becomes [5064, 5060, 5062].
  if (preferredPort != 0 && preferred != ports.end()) std::rotate(ports.begin(), preferred, preferred + 1);
  // A single candidate is never skipped as recently closed, so a fixed port can be bound again at
  // once.
  const bool range = ports.size() > 1;

  HostAddress address = local;
  std::uint32_t ip = address.getIpV4();
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  // An unresolved address binds to every local interface.
  socketAddress.sin_addr.s_addr = ip == HostAddress::kUnresolved ? htonl(INADDR_ANY) : ip;
  for (std::uint16_t port : ports) {
    if (range && closedTooRecently(port)) continue;
    socketAddress.sin_port = htons(port);
    Log(tcp::kLogChannel, LOG_TRACE, "Tcp bind() fd = %hu, addr = %s, port = %hu", static_cast<unsigned short>(socket_),
        HostAddress::toDotted(socketAddress.sin_addr.s_addr).text(), port);
    // The loop tries candidates in list order, skipping recently closed ones in a range.
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) == 0) {
      // A listen failure throws rather than trying the next port.
      if (::listen(socket_, tcp::kListenBacklog) != 0) {
        Log(tcp::kSipLogChannel, LOG_ERROR, "listen failed, reason:%d", errno);
        throw VNetworkException("listen", errno);
      }
      port_ = port;
      return;
    }
    // Only a port taken or refused moves on to the next candidate; any other bind error ends the
    // search with an exception.
    if (errno != EADDRINUSE && errno != EACCES) {
      Log(tcp::kLogChannel, LOG_ERROR, "TcpStack error during socket bind: %li", static_cast<long>(errno));
      throw VNetworkException("bind", errno);
    }
  }
  // Reached when every candidate was taken, refused or skipped.
  port_ = 0;
  Log(tcp::kLogChannel, LOG_ERROR, "TcpStack all ports in range: %hd to %hd are in use", static_cast<short>(minimum),
      static_cast<short>(maximum));
  throw VNetworkException("all ports in use", EADDRINUSE);
}

std::shared_ptr<Connection> Tcp_ServerSocket::accept(int& error) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // The accepted socket is made non-blocking and close-on-exec in the same call.
  int socket = ::accept4(socket_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (socket < 0) {
    error = errno;
    // EAGAIN and EWOULDBLOCK only mean no stream is waiting. They are not logged, but `error` is
    // still set.
    if (error != EAGAIN && error != EWOULDBLOCK) {
      Log(tcp::kSipLogChannel, LOG_TRACE, "Failed to accept the connection, reason:%d", error);
    }
    return nullptr;
  }
  // Disables Nagle's delay and sets the send buffer to tcp::kSocketSendBufferBytes.
  int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &tcp::kSocketSendBufferBytes, sizeof tcp::kSocketSendBufferBytes);
  auto connection = std::make_shared<Connection>(socket, peer);
  Log(tcp::kSipLogChannel, LOG_TRACE, "Connection from %s", connection->getPeerDescription().text());
  return connection;
}

}  // namespace vx
