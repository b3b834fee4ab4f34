// The transceiver against sipp, directly and through a relay that loses every fifth datagram,
// and its retransmission schedule measured on the wire.
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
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

// Final responses delivered to the user agent, by code.
class ResponseLog {
 public:
  void attach(SipTransceiver& transceiver) {
    transceiver.startDispatch([this](SipMsgList& list) {
      std::lock_guard guard(lock_);
      for (auto& msg : list)
        if (auto response = Sptr<StatusMsg>::cast(msg)) codes_.push_back(response->getStatusCode());
    });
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
};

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
  LossyRelay relay("127.0.0.1", responder.port(), LossyRelay::everyNth(5));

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
  LossyRelay relay("127.0.0.1", sippPort, LossyRelay::everyNth(5));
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

  Sptr<SipMsg> request = optionsTo(silent.port(), transceiver.getLocalPort());
  auto start = std::chrono::steady_clock::now();
  transceiver.sendRequest(request, *requestDestination(*request));

  std::vector<std::chrono::milliseconds> arrivals;
  char buffer[65535];
  while (arrivals.size() < 8) {
    pollfd fd{silent.fd(), POLLIN, 0};
    if (::poll(&fd, 1, 8000) != 1) break;
    if (::recv(silent.fd(), buffer, sizeof buffer, 0) > 0)
      arrivals.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
  }
  ASSERT_EQ(arrivals.size(), 7u);
  ASSERT_TRUE(test::waitFor([&] { return responses.total() == 1; }, 10s));
  auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(responses.count(408), 1);

  // Timers never fire early; a busy machine may make them late, so the upper bound is loose.
  const long gaps[] = {500, 1000, 2000, 4000, 4000, 4000};
  for (int i = 0; i < 6; ++i) {
    long gap = (arrivals[i + 1] - arrivals[i]).count();
    EXPECT_GE(gap, gaps[i] - 20) << "gap " << i;
    EXPECT_LE(gap, gaps[i] + 1000) << "gap " << i;
  }
  // The answer to the last copy is still awaited for one more interval.
  EXPECT_GE((timeout - arrivals[6]).count(), 4000 - 20);
}

}  // namespace
}  // namespace vx
