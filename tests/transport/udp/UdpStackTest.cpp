/*
 * Exercises UdpStack over the loopback address: binding a single port or a port range with parity
 * and random order, sending and receiving datagrams with their counters and log lines, the four
 * modes, oversized and ICMP-refused datagrams, and shutdown from another thread. Each stack is
 * built from a HostAddress that gives the local address and the port range. The fixture captures
 * debugger-bound log output, and some tests can only observe behaviour through those lines, such
 * as the ports a range search tried. Tests that could block in receiveFrom first start a
 * ReceiveWatchdog, so a fault fails the test instead of hanging it.
 */
#include "transport/udp/UdpStack.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/log/LogConfig.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/runtime/thread/AssertCounter.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/LoopbackPorts.hpp"
#include "transport/udp/UdpLimits.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLoopback = "127.0.0.1";

HostAddress localRange(std::uint16_t first, std::uint16_t last = 0) {
  return HostAddress(Data(std::string(kLoopback) + ":" + std::to_string(first) + "-" + std::to_string(last)));
}

// The port is passed as the constructor's default, so the portless text takes it, marked as
// defaulted.
HostAddress loopbackPort(std::uint16_t port) { return HostAddress(Data(std::string(kLoopback)), port); }

std::unique_ptr<UdpStack> loopbackStack(UdpStackMode mode = UDP_SENDRECV) {
  HostAddress local = localRange(0);
  return std::make_unique<UdpStack>(nullptr, &local, mode);
}

// Every port a range search tried, in order, read from its bind log lines.
std::vector<int> portsTried(const std::string& log) {
  std::vector<int> ports;
  std::regex line(R"(Udp bind\(\) fd = \d+, addr = 127\.0\.0\.1, port = (\d+))");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) ports.push_back(std::stoi((*it)[1]));
  return ports;
}

// Shuts a stack down when a test that should not block has blocked for too long, so a fault
// fails the test instead of hanging it.
class ReceiveWatchdog {
 public:
  // The thread waits on the promise's future for ten seconds and shuts the stack down only if that
  // wait times out. done_ is declared before thread_, so the promise is constructed before the
  // thread can read it.
  explicit ReceiveWatchdog(UdpStack& stack) : thread_([this, &stack] {
      if (done_.get_future().wait_for(10s) == std::future_status::timeout) stack.shutdown();
    }) {}
  ~ReceiveWatchdog() {
    // Setting the value before the join wakes the waiting thread at once; without it, every test
    // would wait out the full ten seconds.
    done_.set_value();
    thread_.join();
  }
  // Copying is deleted because the thread captures this.
  ReceiveWatchdog(const ReceiveWatchdog&) = delete;
  ReceiveWatchdog& operator=(const ReceiveWatchdog&) = delete;

 private:
  std::promise<void> done_;
  std::thread thread_;
};

class UdpStackTest : public ::testing::Test {
 protected:
  // Catches every log line a test produces, for the tests that check messages.
  test::LogCapture log_{logconfig::kOutputDebugger};
};

// Port 0 with no upper port lets the system choose. The stack then keeps the port, so a PortHolder
// on the same port fails to bind.
TEST_F(UdpStackTest, PortZeroBindsSomePortOfTheWholeRangeAndReceivesThere) {
  auto receiver = loopbackStack();
  std::uint16_t port = receiver->getLocalPort();
  EXPECT_GE(port, 1024);
  EXPECT_EQ(receiver->getLocalPrintable(), "127.0.0.1:" + std::to_string(port));
  EXPECT_FALSE(test::PortHolder(kLoopback, port).bound()) << "the stack holds its port";

  auto sender = loopbackStack();
  HostAddress destination = loopbackPort(port);
  const std::string text = "OPTIONS sip:a@b SIP/2.0\r\n\r\n";
  EXPECT_EQ(sender->sendTo(text.data(), text.size(), destination), UdpStack::kSendDone);
  char buffer[udp::kMaxDatagramBytes];
  HostAddress from;
  // receiveFrom returns the byte count and fills from with the sender's address and bound port.
  ASSERT_EQ(receiver->receiveFrom(buffer, sizeof buffer, &from), static_cast<int>(text.size()));
  EXPECT_EQ(std::string(buffer, text.size()), text);
  EXPECT_EQ(from.getIpName(), "127.0.0.1");
  EXPECT_EQ(from.getPort(), sender->getLocalPort());
  // Each side counts one packet and the same number of bytes.
  EXPECT_EQ(sender->getPacketsSent(), 1u);
  EXPECT_EQ(sender->getBytesSent(), text.size());
  EXPECT_EQ(receiver->getPacketsReceived(), 1u);
  EXPECT_EQ(receiver->getBytesReceived(), text.size());
}

// A range of five ports starting on an odd port, with some held by other sockets: which ports the
// search tries, in what order, and where it ends.
TEST_F(UdpStackTest, RangeSearchSkipsTakenPortsAndKeepsItsParity) {
  // Offsets count from an odd first port across first to first+4. kParityEven tries odd offsets,
  // which are even ports, and kParityOdd tries even offsets. A taken port is tried and skipped for
  // the next port of the same parity. Once the range is spent, the constructor throws. For
  // example, "even only" tries first+1, finds it held, and binds first+3.
  struct Case {
    const char* name;
    int parity;
    std::vector<int> taken;  // offsets from the first port
    std::vector<int> tried;
    int bound;  // offset, or -1: all in use
  } cases[] = {
      {"next free port", UdpStack::kParityAny, {0, 1}, {0, 1, 2}, 2},
      {"all taken", UdpStack::kParityAny, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, -1},
      {"even only", UdpStack::kParityEven, {1}, {1, 3}, 3},
      {"even, all taken", UdpStack::kParityEven, {1, 3}, {1, 3}, -1},
      {"odd", UdpStack::kParityOdd, {0}, {0, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Six ports are asked for so that, when an even first is moved up by one, first to first+4
    // still lie inside the free block.
    std::uint16_t first = test::freeConsecutivePorts(kLoopback, 6);
    ASSERT_NE(first, 0);
    if (first % 2 == 0) ++first;  // the cases count from an odd port
    std::vector<std::unique_ptr<test::PortHolder>> holders;
    for (int offset : c.taken) {
      holders.push_back(std::make_unique<test::PortHolder>(kLoopback, first + offset));
      ASSERT_TRUE(holders.back()->bound());
    }
    // A fresh capture for each case, so portsTried sees only this case's bind attempts.
    test::LogCapture log(logconfig::kOutputDebugger);
    HostAddress local = localRange(first, first + 4);
    std::vector<int> expected;
    for (int offset : c.tried) expected.push_back(first + offset);
    if (c.bound >= 0) {
      UdpStack stack(nullptr, &local, UDP_SENDRECV, false, c.parity);
      EXPECT_EQ(stack.getLocalPort(), first + c.bound);
    } else {
      EXPECT_THROW(UdpStack(nullptr, &local, UDP_SENDRECV, false, c.parity), UdpStackExceptionPortsInUse);
      // The message names the first port actually tried and the top of the range. For "even, all
      // taken" that is first+1 to first+4.
      std::string message = "UdpStack all ports in range: " + std::to_string(expected.front()) + " to " +
                            std::to_string(first + 4) + " are in use";
      EXPECT_NE(log.text().find(message), std::string::npos) << log.text();
    }
    EXPECT_EQ(portsTried(log.text()), expected);
  }
}

TEST_F(UdpStackTest, ASinglePortThatIsTakenMeansAllPortsInUse) {
  // Port 0 lets the holder take a port the system picks. That port then becomes the stack's only
  // choice, so the single port counts as a spent range.
  test::PortHolder holder(kLoopback, 0);
  ASSERT_TRUE(holder.bound());
  HostAddress local = loopbackPort(holder.port());
  EXPECT_THROW(UdpStack(nullptr, &local), UdpStackExceptionPortsInUse);
}

TEST_F(UdpStackTest, RandomOrderStillBindsInsideTheRange) {
  std::uint16_t first = test::freeConsecutivePorts(kLoopback, 64);
  ASSERT_NE(first, 0);
  HostAddress local = localRange(first, first + 63);
  // With random order the start is drawn within the 64-port range. Each stack is destroyed at the
  // end of its iteration, which frees the port for the next draw. If draws were uniform, five hits
  // on first would happen about once in 64^5, roughly once in a billion.
  local.setRandomOrder(true);
  bool leftTheFirstPort = false;
  for (int i = 0; i < 5; ++i) {
    UdpStack stack(nullptr, &local);
    EXPECT_GE(stack.getLocalPort(), first);
    EXPECT_LE(stack.getLocalPort(), first + 63);
    leftTheFirstPort = leftTheFirstPort || stack.getLocalPort() != first;
  }
  EXPECT_TRUE(leftTheFirstPort) << "five random draws of 64 ports all gave the first";
}

TEST_F(UdpStackTest, AnUpperPortWithoutALowerOneIsACallerErrorThatStillBinds) {
  // Port 0 with an upper port of 60000 raises one assertion, counted by AssertCounter. The stack
  // still binds a port from 1024 to 60000.
  test::AssertCounter asserts;
  HostAddress local(Data("127.0.0.1:0-60000"));
  ASSERT_EQ(local.getPort(), 0);
  ASSERT_EQ(local.getUpperPort(), 60000);
  UdpStack stack(nullptr, &local);
  EXPECT_EQ(asserts.raised(), 1);
  EXPECT_GE(stack.getLocalPort(), 1024);
  EXPECT_LE(stack.getLocalPort(), 60000);
}

TEST_F(UdpStackTest, ALongDatagramIsLoggedShortButDeliveredWhole) {
  auto receiver = loopbackStack();
  auto sender = loopbackStack();
  // 254 'a's followed by 2746 'b's, 3000 bytes in all. A log line that shows no 'b' has cut the
  // datagram before byte 254.
  std::string text = std::string(254, 'a') + std::string(3000 - 254, 'b');
  HostAddress destination = loopbackPort(receiver->getLocalPort());
  ASSERT_EQ(sender->sendTo(text.data(), text.size(), destination), UdpStack::kSendDone);
  std::vector<char> buffer(udp::kMaxDatagramBytes);
  ASSERT_EQ(receiver->receiveFrom(buffer.data(), buffer.size(), nullptr), 3000);
  EXPECT_EQ(std::string(buffer.data(), 3000), text);

  // The logger cuts its lines shorter still; what shows is the head of the datagram and never its tail.
  std::string sent = "[" + sender->getLocalPrintable().str() + "] >>> [" + destination.getPrintable().str() +
                     "] (3000) [aaaaaaaaaa";
  std::string received = "[" + receiver->getLocalPrintable().str() + "] <<< [127.0.0.1:" +
                         std::to_string(sender->getLocalPort()) + "] (3000) [aaaaaaaaaa";
  std::string log = log_.text();
  EXPECT_NE(log.find(sent), std::string::npos) << log;
  EXPECT_NE(log.find(received), std::string::npos) << log;
  // Only the datagram's own text counts: a line's head (a thread id in hex) may hold any letter.
  for (std::size_t at = log.find("(3000) ["); at != std::string::npos; at = log.find("(3000) [", at + 1)) {
    // When no newline follows the marker, find gives npos and substr clamps to the rest of the
    // log.
    std::string shown = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(shown.find('b'), std::string::npos) << "the tail of the datagram is never logged: " << shown;
  }
}

// A 3000-byte datagram sent into a 100-byte buffer yields kReceiveTooLarge and is not counted. The
// short datagram then arrives intact, which shows the oversized one was taken off the queue rather
// than left at its head.
TEST_F(UdpStackTest, ADatagramLongerThanTheBufferIsDroppedAndReceptionGoesOn) {
  auto receiver = loopbackStack();
  auto sender = loopbackStack();
  HostAddress destination = loopbackPort(receiver->getLocalPort());
  std::string large(3000, 'x');
  std::string small = "OPTIONS sip:a@b SIP/2.0\r\n\r\n";
  ASSERT_EQ(sender->sendTo(large.data(), large.size(), destination), UdpStack::kSendDone);
  ASSERT_EQ(sender->sendTo(small.data(), small.size(), destination), UdpStack::kSendDone);
  // If a datagram were lost or left unread, receiveFrom would block; the watchdog turns that into
  // a failure.
  ReceiveWatchdog watchdog(*receiver);
  char buffer[100];
  EXPECT_EQ(receiver->receiveFrom(buffer, sizeof buffer, nullptr), UdpStack::kReceiveTooLarge);
  ASSERT_EQ(receiver->receiveFrom(buffer, sizeof buffer, nullptr), static_cast<int>(small.size()));
  EXPECT_EQ(std::string(buffer, small.size()), small);
  EXPECT_EQ(receiver->getPacketsReceived(), 1u) << "a dropped datagram is not counted";
}

TEST_F(UdpStackTest, TheLargestDatagramFitsTheReceiveBuffer) {
  auto receiver = loopbackStack();
  auto sender = loopbackStack();
  HostAddress destination = loopbackPort(receiver->getLocalPort());
  // 65507 is 65535 less an 8-byte UDP header and a 20-byte IPv4 header, the largest payload one
  // IPv4 datagram carries. kMaxDatagramBytes must hold it whole.
  constexpr std::size_t kLargestIpV4Payload = 65507;
  std::string text(kLargestIpV4Payload, 'z');
  ASSERT_EQ(sender->sendTo(text.data(), text.size(), destination), UdpStack::kSendDone);
  std::vector<char> buffer(udp::kMaxDatagramBytes);
  EXPECT_EQ(receiver->receiveFrom(buffer.data(), buffer.size(), nullptr), static_cast<int>(text.size()));
}

TEST_F(UdpStackTest, ModesRefuseWhatTheyCannotDo) {
  auto sendOnly = loopbackStack(UDP_SENDONLY);
  auto receiveOnly = loopbackStack(UDP_RECVONLY);
  auto inactive = loopbackStack(UDP_INACTIVE);
  // Send-only and inactive stacks bind no port and report 0. receiveFrom on them returns
  // kReceiveFailed and logs that the stack cannot receive.
  EXPECT_EQ(sendOnly->getLocalPort(), 0) << "a send-only stack binds nothing";
  EXPECT_NE(receiveOnly->getLocalPort(), 0);
  EXPECT_EQ(inactive->getLocalPort(), 0);
  char buffer[16];
  EXPECT_EQ(sendOnly->receiveFrom(buffer, sizeof buffer, nullptr), UdpStack::kReceiveFailed);
  EXPECT_EQ(inactive->receiveFrom(buffer, sizeof buffer, nullptr), UdpStack::kReceiveFailed);
  std::string log = log_.text();
  EXPECT_NE(log.find("The stack is not capable to receive. "), std::string::npos) << log;

  HostAddress destination = loopbackPort(receiveOnly->getLocalPort());
  // A receive-only stack answers a send with kSendDone but counts nothing. setDestination on it
  // logs that it is receive-only or inactive.
  EXPECT_EQ(receiveOnly->sendTo("x", 1, destination), UdpStack::kSendDone);
  EXPECT_EQ(receiveOnly->getPacketsSent(), 0u);
  receiveOnly->setDestination(destination);
  log = log_.text();
  EXPECT_NE(log.find("The stack is not capable to transmit. "), std::string::npos) << log;
  EXPECT_NE(log.find("The UdpStack is recvonly or inactive."), std::string::npos) << log;

  // The send-only stack reaches the receive-only one.
  EXPECT_EQ(sendOnly->sendTo("x", 1, destination), UdpStack::kSendDone);
  // A send-only stack sends even without a bound local port, and the single byte arrives.
  EXPECT_EQ(receiveOnly->receiveFrom(buffer, sizeof buffer, nullptr), 1);
}

// Four bad sends: an unresolvable host, an address with no port, null data and zero length. Each
// raises exactly one assertion, still returns kSendDone and leaves the sent counter at 0.
TEST_F(UdpStackTest, SendingToNowhereAssertsAndSendsNothing) {
  test::AssertCounter asserts;
  auto stack = loopbackStack();
  HostAddress unresolvable(Data("no-such-host.invalid:5060"));
  // Text with no port and no default gives port 0.
  HostAddress noPort(Data("127.0.0.1"));
  EXPECT_EQ(stack->sendTo("x", 1, unresolvable), UdpStack::kSendDone);
  EXPECT_EQ(stack->sendTo("x", 1, noPort), UdpStack::kSendDone);
  HostAddress self = loopbackPort(stack->getLocalPort());
  EXPECT_EQ(stack->sendTo(nullptr, 1, self), UdpStack::kSendDone);
  EXPECT_EQ(stack->sendTo("x", 0, self), UdpStack::kSendDone);
  EXPECT_EQ(asserts.raised(), 4);
  EXPECT_EQ(stack->getPacketsSent(), 0u);
}

// A send to a closed loopback port comes back as ICMP port unreachable. It shows up once, on the
// next receive (-2) or the next send (1), and never stops reception.
TEST_F(UdpStackTest, AnIcmpRefusalIsReportedOnceAndReceptionGoesOn) {
  auto stack = loopbackStack();
  auto peer = loopbackStack();
  // No socket holds this port, so a datagram sent there draws an ICMP port-unreachable reply.
  HostAddress closed = loopbackPort(test::freePort(kLoopback));
  ReceiveWatchdog watchdog(*stack);
  char buffer[64];

  ASSERT_EQ(stack->sendTo("x", 1, closed), UdpStack::kSendDone);
  // The pending report ends the next receive with kReceiveIcmp rather than a datagram.
  EXPECT_EQ(stack->receiveFrom(buffer, sizeof buffer, nullptr), UdpStack::kReceiveIcmp);
  EXPECT_NE(log_.text().find("UdpStack error during receive, ICMP received"), std::string::npos);

  bool refused = false;
  // Each send to the closed port draws a new report, which a later send returns as kSendRefused.
  // Up to 50 tries allow for a report that is not yet pending when a send goes out.
  for (int i = 0; i < 50 && !refused; ++i) refused = stack->sendTo("x", 1, closed) == UdpStack::kSendRefused;
  EXPECT_TRUE(refused);
  EXPECT_NE(log_.text().find("UdpStack error during transmit: Connection refused by destination host"),
            std::string::npos);

  // Clear what the last send may have left, then show a real datagram still arrives.
  HostAddress self = loopbackPort(stack->getLocalPort());
  int result;
  // The last refused send may have left a report that surfaces first as kReceiveIcmp. The loop
  // sends and receives again until the ping itself arrives.
  do {
    ASSERT_EQ(peer->sendTo("ping", 4, self), UdpStack::kSendDone);
    result = stack->receiveFrom(buffer, sizeof buffer, nullptr);
  } while (result == UdpStack::kReceiveIcmp);
  EXPECT_EQ(result, 4);
}

// A report about one peer fails the next send on the socket, whatever its destination. A stack
// nobody receives on (the separate sending port) must still reach every other peer.
TEST_F(UdpStackTest, AnIcmpReportAboutOnePeerDoesNotCostAnotherPeerItsDatagram) {
  auto stack = loopbackStack();
  auto peer = loopbackStack();
  HostAddress closed = loopbackPort(test::freePort(kLoopback));
  HostAddress live = loopbackPort(peer->getLocalPort());
  ReceiveWatchdog watchdog(*peer);
  char buffer[64];
  // Each round sends to the closed port first, ignoring the result, and then to the live peer. The
  // live send must still return kSendDone and reach the peer, so a report about one destination
  // never costs another destination its datagram.
  for (int round = 0; round < 20; ++round) {
    stack->sendTo("x", 1, closed);
    EXPECT_EQ(stack->sendTo("ping", 4, live), UdpStack::kSendDone) << "round " << round;
    ASSERT_EQ(peer->receiveFrom(buffer, sizeof buffer, nullptr), 4) << "round " << round;
  }
  // A report about the destination itself is still a refusal.
  bool refused = false;
  // Sends to the closed port itself must still come back refused within 50 tries.
  for (int i = 0; i < 50 && !refused; ++i) refused = stack->sendTo("x", 1, closed) == UdpStack::kSendRefused;
  EXPECT_TRUE(refused);
}

TEST_F(UdpStackTest, ShutdownWakesABlockedReceive) {
  auto stack = loopbackStack();
  std::atomic<bool> entered{false};
  // The receive runs on its own thread, so shutdown can be called from this one while it blocks.
  auto receive = std::async(std::launch::async, [&] {
    char buffer[64];
    entered = true;
    return stack->receiveFrom(buffer, sizeof buffer, nullptr);
  });
  ASSERT_TRUE(test::waitFor([&] { return entered.load(); }));
  // Give the receiver the chance to block; the result is the same when it has not yet.
  std::this_thread::yield();
  stack->shutdown();
  ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
  // The woken receive returns kReceiveFailed, and so does every receive after shutdown.
  EXPECT_EQ(receive.get(), UdpStack::kReceiveFailed);
  char buffer[64];
  EXPECT_EQ(stack->receiveFrom(buffer, sizeof buffer, nullptr), UdpStack::kReceiveFailed);
}

// One thread blocks in receive while another sends through the same stack, as the transceiver
// uses it: every datagram arrives, in order, and the counters agree.
TEST_F(UdpStackTest, OneThreadReceivesWhileAnotherSendsOnTheSameStack) {
  auto stack = loopbackStack();
  constexpr int kDatagrams = 50;
  std::atomic<int> received{0};
  std::vector<std::string> texts;
  std::thread receiver([&] {
    char buffer[64];
    // Only the receiver thread writes texts, and this thread reads them only after join, so the
    // vector needs no lock. received is atomic because both threads read it.
    while (received < kDatagrams) {
      int n = stack->receiveFrom(buffer, sizeof buffer, nullptr);
      // A negative result, as after shutdown, ends the thread.
      if (n < 0) return;
      texts.emplace_back(buffer, static_cast<std::size_t>(n));
      ++received;
    }
  });
  HostAddress self = loopbackPort(stack->getLocalPort());
  bool allArrived = true;
  for (int i = 0; i < kDatagrams && allArrived; ++i) {
    std::string text = "datagram " + std::to_string(i);
    EXPECT_EQ(stack->sendTo(text.data(), text.size(), self), UdpStack::kSendDone);
    // Each send waits until the receiver has counted it, so only one datagram is ever in flight
    // and order holds. A timeout stops the loop, and allArrived records the failure.
    allArrived = test::waitFor([&] { return received.load() > i; });
  }
  // Shutdown before the join wakes the receiver if it is still blocked, for example after a lost
  // datagram.
  stack->shutdown();
  receiver.join();
  ASSERT_TRUE(allArrived);
  for (int i = 0; i < kDatagrams; ++i) EXPECT_EQ(texts[i], "datagram " + std::to_string(i));
  EXPECT_EQ(stack->getPacketsSent(), static_cast<std::uint64_t>(kDatagrams));
  EXPECT_EQ(stack->getPacketsReceived(), static_cast<std::uint64_t>(kDatagrams));
  // Every datagram went out and came back on the same stack, so the byte counters must match.
  EXPECT_EQ(stack->getBytesSent(), stack->getBytesReceived());
}

}  // namespace
}  // namespace vx
