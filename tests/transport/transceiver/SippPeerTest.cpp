// The transceiver against sipp, directly and through a relay that loses every fifth datagram,
// and its retransmission schedule measured on the wire.
#include <poll.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <mutex>
#include <vector>

#include "sip/header/SipVia.hpp"
#include "sip/message/StatusMsg.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/LoopbackPorts.hpp"
#include "tests/transport/support/LossyRelay.hpp"
#include "tests/transport/support/Responder.hpp"
#include "tests/transport/support/Sipp.hpp"
#include "transport/transceiver/SipDestination.hpp"
#include "transport/transceiver/SipTransceiver.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::LossyRelay;

std::string loopback(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// Responses delivered to the user agent, by code, with the time the last one came.
class ResponseLog {
 public:
  void attach(SipTransceiver& transceiver) {
    transceiver.startDispatch([this](SipMsgList& list) {
      std::lock_guard guard(lock_);
      for (auto& msg : list)
        if (auto response = Sptr<StatusMsg>::cast(msg)) {
          codes_.push_back(response->getStatusCode());
          last_ = std::chrono::steady_clock::now();
        }
    });
  }
  std::chrono::steady_clock::time_point last() {
    std::lock_guard guard(lock_);
    return last_;
  }
  int count(int code) {
    std::lock_guard guard(lock_);
    int n = 0;
    for (int c : codes_) n += c == code;
    return n;
  }
  std::size_t total() {
    std::lock_guard guard(lock_);
    return codes_.size();
  }

 private:
  std::mutex lock_;
  std::vector<int> codes_;
  std::chrono::steady_clock::time_point last_;
};

// The kernel's receive time of the next datagram on fd (SO_TIMESTAMPNS set), on the steady
// clock; nothing within the time-out. Taken by the kernel, so a busy test thread cannot skew it.
std::optional<std::chrono::steady_clock::time_point> arrival(int fd, std::chrono::milliseconds timeout) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  char buffer[65535];
  char control[256];
  iovec data{buffer, sizeof buffer};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (::recvmsg(fd, &message, 0) <= 0) return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_TIMESTAMPNS) continue;
    timespec stamp;
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    // The stamp is wall-clock time: move it onto the steady clock by the current offset.
    auto wall = std::chrono::system_clock::now().time_since_epoch();
    auto age = wall - (std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec));
    return std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
  }
  return std::chrono::steady_clock::now();
}

// A complete OPTIONS from this side's port to a peer, with a fresh branch and Call-ID.
Sptr<SipMsg> optionsTo(std::uint16_t port, std::uint16_t localPort) {
  static int sequence = 0;
  std::string id = std::to_string(++sequence);
  return SipMsg::decode(Data("OPTIONS sip:peer@" + loopback(port) + " SIP/2.0\r\nVia: SIP/2.0/UDP " +
                             loopback(localPort) + ";branch=" + SipVia::makeBranch().str() +
                             "\r\nFrom: <sip:ua@127.0.0.1>;tag=t" + id + "\r\nTo: <sip:peer@127.0.0.1>\r\n"
                             "Call-ID: options-" + id + "@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n"
                             "Content-Length: 0\r\n\r\n"));
}

TEST(SippPeer, AnswersEveryOptionsOfASippClient) {
  test::Responder responder("127.0.0.1");
  test::SippRun run = test::runSipp({"uac_options.xml", loopback(responder.port()), 200, 200, {}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(responder.requestsSeen(), 200);
}

TEST(SippPeer, EveryTransactionCompletesUnderLossAndRepeatsNeverReachTheUserAgent) {
  test::LogCapture log(2);
  test::Responder responder("127.0.0.1");
  LossyRelay relay("127.0.0.1", responder.port(), LossyRelay::firstCopyOfEveryNth(5));

  test::SippRun options = test::runSipp({"uac_options.xml", loopback(relay.frontPort()), 20, 10, {}});
  EXPECT_EQ(options.exitCode, 0) << options.output;
  test::SippRun calls = test::runSipp({"uac_invite.xml", loopback(relay.frontPort()), 10, 5, {}});
  EXPECT_EQ(calls.exitCode, 0) << calls.output;

  EXPECT_GT(relay.dropped(LossyRelay::Direction::ToServer), 0u);
  EXPECT_GT(relay.dropped(LossyRelay::Direction::ToClient), 0u);
  // 20 OPTIONS and 10 calls of INVITE, ACK and BYE: each reached the user agent once, however
  // often sipp sent it; repeats were absorbed or answered from the store.
  EXPECT_EQ(responder.requestsSeen(), 20 + 10 * 3);
  EXPECT_NE(log.text().find("duplicate message"), std::string::npos);
}

TEST(SippPeer, RequestsToASippServerAreAnsweredUnderLoss) {
  std::uint16_t sippPort = 0;
  auto sipp = test::startSipp({"uas_options.xml", "", 20, 10, {}}, sippPort);
  LossyRelay relay("127.0.0.1", sippPort, LossyRelay::firstCopyOfEveryNth(5));
  SipTransceiver transceiver("test", HostAddress("127.0.0.1", 0), false, true, 0);
  ResponseLog responses;
  responses.attach(transceiver);

  for (int i = 0; i < 20; ++i) {
    Sptr<SipMsg> request = optionsTo(relay.frontPort(), transceiver.getLocalPort());
    transceiver.sendRequest(request, *requestDestination(*request));
  }
  EXPECT_TRUE(test::waitFor([&] { return responses.count(200) == 20; }, 60s)) << responses.count(200);
  EXPECT_EQ(test::waitSipp(*sipp).exitCode, 0);
  EXPECT_EQ(responses.total(), 20u);
}

// A silent peer records when each copy of a request arrives.
TEST(WireSchedule, SevenCopiesOnTheDoublingTimerThenALocal408) {
  test::PortHolder silent("127.0.0.1", 0);
  SipTransceiver transceiver("test", HostAddress("127.0.0.1", 0), false, true, 0);
  ResponseLog responses;
  responses.attach(transceiver);

  int on = 1;
  ::setsockopt(silent.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  Sptr<SipMsg> request = optionsTo(silent.port(), transceiver.getLocalPort());
  transceiver.sendRequest(request, *requestDestination(*request));

  std::vector<std::chrono::steady_clock::time_point> arrivals;
  while (arrivals.size() < 8) {
    auto at = arrival(silent.fd(), 8000ms);
    if (!at) break;
    arrivals.push_back(*at);
  }
  ASSERT_EQ(arrivals.size(), 7u);
  ASSERT_TRUE(test::waitFor([&] { return responses.total() == 1; }, 10s));
  EXPECT_EQ(responses.count(408), 1);

  // Each copy against its place in the schedule, counted from the first copy. Timers never fire
  // early; a busy machine may make them late, so the upper bound is loose.
  using std::chrono::milliseconds;
  const long offsets[] = {0, 500, 1500, 3500, 7500, 11500, 15500};
  for (int i = 1; i < 7; ++i) {
    long offset = std::chrono::duration_cast<milliseconds>(arrivals[i] - arrivals[0]).count();
    EXPECT_GE(offset, offsets[i] - 20) << "copy " << i;
    EXPECT_LE(offset, offsets[i] + 1500) << "copy " << i;
  }
  // The answer to the last copy is still awaited for one more interval, and no longer.
  long wait = std::chrono::duration_cast<milliseconds>(responses.last() - arrivals[6]).count();
  EXPECT_GE(wait, 4000 - 20);
  EXPECT_LE(wait, 4000 + 1500);
}

}  // namespace
}  // namespace vx
