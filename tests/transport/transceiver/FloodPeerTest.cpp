// One address floods the transceiver with OPTIONS far past its share of the transaction store
// while the registrar calls in: the call still rings, the flooding address is answered 503, and
// once the flood ends every address is answered again at once.
#include <poll.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/LoopbackPorts.hpp"
#include "tests/transport/support/Sipp.hpp"
#include "transport/transceiver/SipDestination.hpp"
#include "transport/transceiver/SipTransceiver.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPhone = "127.0.0.1";
constexpr const char* kFlooder = "127.0.0.2";
constexpr const char* kRegistrar = "127.0.0.3";
constexpr const char* kBystander = "127.0.0.4";
// Room for about 150 OPTIONS transactions from one address, 600 in all.
constexpr transaction::ReceivedBudget kBudget{1024 * 1024, 256 * 1024};
constexpr int kFloodCalls = 2000;
constexpr int kFloodRate = 500;

// A phone without a user agent: rings and answers an INVITE, answers anything else 200.
class RingingPhone {
 public:
  RingingPhone() {
    transceiver::ReceiveLimits limits;
    limits.storeBudget = kBudget;
    HostAddress local(kPhone, 0);
    local.setRandomOrder(true);
    transceiver_ = std::make_unique<SipTransceiver>("phone", local, false, true, 0, transaction::RetransmitTimers{},
                                                   limits);
    transceiver_->startDispatch([this](SipMsgList& list) { answer(list); });
  }
  SipTransceiver& transceiver() { return *transceiver_; }
  std::uint16_t port() const { return transceiver_->getLocalPort(); }
  std::string target() const { return std::string(kPhone) + ":" + std::to_string(port()); }
  int invitesRung() const { return invitesRung_; }

 private:
  void answer(SipMsgList& list) {
    auto request = Sptr<SipCommand>::cast(list.back());
    if (!request || request->getType() == SIP_ACK) return;
    if (request->getType() == SIP_INVITE) {
      respond(*request, 180);
      ++invitesRung_;
    }
    respond(*request, 200);
  }
  void respond(SipCommand& request, int code) {
    auto response = makeSptr<StatusMsg>(request, code);
    if (auto destination = responseDestination(*response)) transceiver_->sendResponse(response, *destination);
  }

  std::atomic<int> invitesRung_{0};
  std::unique_ptr<SipTransceiver> transceiver_;
};

// The status code of the answer an OPTIONS from `host` gets within `limit`, or nothing. Like any
// client over UDP it sends its request again every 500 ms while unanswered (a refusal whose answer
// would be longer than the request waits for the next copy).
std::optional<int> ask(const char* host, std::uint16_t phonePort, const std::string& callId,
                           std::chrono::milliseconds limit) {
  test::PortHolder socket(host, 0);
  const std::string local = std::string(host) + ":" + std::to_string(socket.port());
  const std::string text = "OPTIONS sip:phone@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + local +
                           ";rport;branch=z9hG4bK" + callId + "\r\nFrom: <sip:ask@" + local +
                           ">;tag=a1\r\nTo: <sip:phone@127.0.0.1>\r\nCall-ID: " + callId +
                           "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(phonePort);
  ::inet_pton(AF_INET, kPhone, &to.sin_addr);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    ::sendto(socket.fd(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{socket.fd(), POLLIN, 0};
    answered = ::poll(&ready, 1, static_cast<int>(std::clamp(left, 0ms, 500ms).count())) == 1;
  }
  if (!answered) return std::nullopt;
  char buffer[4096];
  ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer - 1, 0);
  if (n < 12) return std::nullopt;
  return std::stoi(std::string(buffer + 8, 3));
}

TEST(FloodPeer, TheRegistrarsCallRingsThroughAFloodAndEveryoneIsAnsweredAfterIt) {
  RingingPhone phone;
  ASSERT_TRUE(phone.transceiver().trustSource(HostAddress(kRegistrar, 0)));

  std::uint16_t flooderPort = 0;
  test::SippOptions flood{"uac_options_flood.xml", phone.target(), kFloodCalls, kFloodRate,
                          {"-l", std::to_string(kFloodRate * 4)}};
  flood.address = kFlooder;
  auto flooder = test::startSipp(flood, flooderPort);
  // The flooder is past its share: from here on it is refused.
  ASSERT_TRUE(test::waitFor([&] { return phone.transceiver().getRequestsRefused() > 0; }, 20s))
      << flooder->output();

  std::uint16_t registrarPort = 0;
  test::SippOptions call{"uac_invite_rings.xml", phone.target(), 1, 1, {}};
  call.address = kRegistrar;
  auto registrar = test::startSipp(call, registrarPort);
  test::SippRun rang = test::waitSipp(*registrar, 60s);
  EXPECT_EQ(rang.exitCode, 0) << rang.output;
  EXPECT_EQ(phone.invitesRung(), 1);
  // The call rang while the flood went on: refusals still follow it.
  const std::uint64_t refusedByTheCallsEnd = phone.transceiver().getRequestsRefused();
  EXPECT_TRUE(test::waitFor([&] { return phone.transceiver().getRequestsRefused() > refusedByTheCallsEnd; }, 10s))
      << "the flood ended before the call: make it longer";

  // Every OPTIONS of the flood was answered, most of them 503.
  test::SippRun flooded = test::waitSipp(*flooder, 120s);
  EXPECT_EQ(flooded.exitCode, 0) << flooded.output;
  EXPECT_GT(phone.transceiver().getRequestsRefused(), static_cast<std::uint64_t>(kFloodCalls / 2));

  // The flood is over: a stranger is answered 200 at once, the flooder at once too (503 while
  // its share is still taken), and the registrar 200.
  EXPECT_EQ(ask(kBystander, phone.port(), "after-1", 1000ms), 200);
  std::optional<int> flooderAnswer = ask(kFlooder, phone.port(), "after-2", 1000ms);
  ASSERT_TRUE(flooderAnswer);
  EXPECT_TRUE(*flooderAnswer == 503 || *flooderAnswer == 200) << *flooderAnswer;
  EXPECT_EQ(ask(kRegistrar, phone.port(), "after-3", 1000ms), 200);
}

}  // namespace
}  // namespace vx
