// The listening socket's port search, with the rule for ports whose listener closed lately.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "tests/transport/LoopbackPorts.hpp"
#include "transport/tcp/Tcp_ServerSocket.hpp"
#include "transport/tcp/VNetworkException.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;

// A TCP listener holding host:port for as long as it lives.
class TcpPortHolder {
 public:
  explicit TcpPortHolder(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
  }
  ~TcpPortHolder() { ::close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

// Three consecutive ports free for TCP on the loopback address.
std::uint16_t freeTcpRange() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::uint16_t first = test::freeConsecutivePorts("127.0.0.1", 3);
    if (first == 0) continue;
    bool free = true;
    for (int i = 0; i < 3 && free; ++i) free = TcpPortHolder(static_cast<std::uint16_t>(first + i)).bound();
    if (free) return first;
  }
  return 0;
}

HostAddress range(std::uint16_t first, std::uint16_t last) {
  return HostAddress(Data("127.0.0.1:" + std::to_string(first) + "-" + std::to_string(last)));
}

TEST(Tcp_ServerSocket, ARangeSearchPassesByAPortClosedLately) {
  std::uint16_t first = freeTcpRange();
  ASSERT_NE(first, 0);
  const auto second = static_cast<std::uint16_t>(first + 1);
  const auto third = static_cast<std::uint16_t>(first + 2);
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> closedAgo;  // of the first port
    HostAddress local;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"never closed", std::nullopt, range(first, third), first},
      {"closed a moment ago", 0ms, range(first, third), second},
      {"closed just inside the hold", 239s, range(first, third), second},
      {"closed longer ago than the hold", 241s, range(first, third), first},
      {"a single port is bound even so", 0ms, HostAddress(Data("127.0.0.1"), first), first},
  };
  for (const Case& c : cases) {
    if (c.closedAgo) Tcp_ServerSocket::noteClosedPort(first, Tcp_ServerSocket::Clock::now() - *c.closedAgo);
    {
      Tcp_ServerSocket listener(c.local);
      EXPECT_EQ(listener.getPort(), c.expected) << c.name;
    }
    // Each listener records its own port as it closes: start the next case without any.
    for (std::uint16_t port : {first, second, third}) {
      Tcp_ServerSocket::noteClosedPort(port, Tcp_ServerSocket::Clock::now() - 1h);
    }
  }
}

TEST(Tcp_ServerSocket, PortsInUseAreSkippedAndAFullRangeThrows) {
  std::uint16_t first = freeTcpRange();
  ASSERT_NE(first, 0);
  TcpPortHolder taken(first);
  ASSERT_TRUE(taken.bound());
  {
    Tcp_ServerSocket listener(range(first, static_cast<std::uint16_t>(first + 1)));
    EXPECT_EQ(listener.getPort(), first + 1);
  }
  Tcp_ServerSocket::noteClosedPort(static_cast<std::uint16_t>(first + 1), Tcp_ServerSocket::Clock::now() - 1h);
  // The preferred port is tried first, when it is inside the range.
  {
    Tcp_ServerSocket listener(range(first, static_cast<std::uint16_t>(first + 2)), 0,
                              static_cast<std::uint16_t>(first + 2));
    EXPECT_EQ(listener.getPort(), first + 2);
  }
  EXPECT_THROW(Tcp_ServerSocket(HostAddress(Data("127.0.0.1"), first)), VNetworkException);
}

}  // namespace
}  // namespace vx
