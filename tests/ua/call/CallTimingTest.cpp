// The call's own clocks against a scripted far end: the digit map's time-out that completes a
// number, and the in-call keep-alive that refreshes the NAT binding during a call.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "media/stream/CVXStm.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 10s;
constexpr const char* kPeerHost = "127.0.0.4";

class CallTimingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(CVXStm::Init());
    ASSERT_TRUE(CVXStm::SetConfiguration("<VXSSip><Backend>null</Backend></VXSSip>"));
  }
  static void TearDownTestSuite() { CVXStm::Shutdown(); }
  void TearDown() override {
    phone_.reset();
    if (HasFailure()) {
      for (const Received& r : peer_.received()) std::cerr << "peer got:\n" << r.text << "\n";
    }
  }

  void startPhone(UserAgentConfig config, useragent::Timings timings) {
    phone_ = std::make_unique<TestPhone>(config, peer_.address(), timings, kPhoneAddress, true);
    ASSERT_TRUE(phone_->start());
  }

  RawSipPeer peer_{kPeerHost, nullptr};
  std::unique_ptr<TestPhone> phone_;
};

struct DigitCase {
  const char* name;
  const char* map;
  const char* digits;  // keyed one at a time after Call without a number
  const char* invite;  // the start of the INVITE that follows
  bool timeOut;        // the number is complete only once the digit time-out passed
};

class DigitTimeOutTest : public CallTimingTest, public ::testing::WithParamInterface<DigitCase> {};

TEST_P(DigitTimeOutTest, TheNumberIsDialledWhenTheMapSaysSo) {
  const DigitCase& c = GetParam();
  peer_.setHandler([](SipMsg& msg) -> std::optional<std::string> {
    if (msg.getType() == SIP_INVITE) return responseText(msg, 486, "Busy Here");  // the call ends at once
    return std::nullopt;
  });
  useragent::Timings timings = fastTimings();
  // Short where the time-out must pass; long where it must not be waited for.
  timings.digitTimeOut = c.timeOut ? 300ms : 60s;
  UserAgentConfig config = phoneConfig();
  std::snprintf(config.sip.DigitMap, sizeof config.sip.DigitMap, "%s", c.map);
  startPhone(config, timings);
  ASSERT_TRUE(phone_->agent->Call(0, "", 0, MEDIATYPE_AUDIO));
  auto keyed = std::chrono::steady_clock::now();
  for (const char* digit = c.digits; *digit; ++digit) {
    ASSERT_TRUE(phone_->agent->Dial(0, std::string(1, *digit)));
    keyed = std::chrono::steady_clock::now();
  }
  ASSERT_TRUE(peer_.waitForCount("INVITE ", 1, kDeadline));
  auto waited = std::chrono::steady_clock::now() - keyed;
  EXPECT_EQ(peer_.receivedStarting("INVITE ")[0].text.rfind(c.invite, 0), 0u)
      << peer_.receivedStarting("INVITE ")[0].text;
  if (c.timeOut) {
    EXPECT_GE(waited, timings.digitTimeOut);
  }
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_DISCONNECTED, 0, kDeadline));
  EXPECT_EQ(phone_->notify.callStates(), (std::vector<tCallStates>{CALLSTATE_DIALTONE, CALLSTATE_DIALING,
                                                                   CALLSTATE_PROCEEDING, CALLSTATE_DISCONNECTED}));
}

const DigitCase kDigitCases[] = {
    {"TimeOutCompletesTheNumber", "(XXXX|9X.T)", "95", "INVITE sip:95@", true},
    {"FullMatchDialsAtOnce", "(XXXX|9X.T)", "1234", "INVITE sip:1234@", false},
};
INSTANTIATE_TEST_SUITE_P(DigitMap, DigitTimeOutTest, ::testing::ValuesIn(kDigitCases),
                         [](const auto& param) { return std::string(param.param.name); });

// An answer to the phone's INVITE with SDP, the peer as its Contact.
std::string answerWithSdp(SipMsg& invite, const std::string& contact) {
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.4\r\ns=-\r\nc=IN IP4 127.0.0.4\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0\r\n"
      "a=rtpmap:0 PCMU/8000\r\n";
  std::string text = responseText(invite, 200, "OK", "Contact: <sip:peer@" + contact + ">\r\n");
  text.replace(text.rfind("Content-Length: 0\r\n\r\n"), std::string::npos,
               "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
  return text;
}

// Behind a NAT with the in-call refresh method: an in-dialog OPTIONS every second.
UserAgentConfig inCallKeepAliveConfig() {
  UserAgentConfig config = phoneConfig();
  config.hasNat = true;
  config.natExternalIp = kPhoneAddress;
  config.portRefreshMethod = 0;  // in-call keep-alive
  config.natKeepAliveSeconds = 1;
  return config;
}

// The keep-alive starts with the INVITE: a call answered after more than one interval of ringing
// keeps it going once connected.
TEST_F(CallTimingTest, ACallAnsweredAfterLongRingingStillSendsKeepAlives) {
  const std::string contact = peer_.address();
  peer_.setHandler([](SipMsg& msg) -> std::optional<std::string> {
    if (msg.getType() == SIP_INVITE) return responseText(msg, 180, "Ringing");
    if (msg.getType() == SIP_ACK) return std::nullopt;
    return responseText(msg, 200, "OK");
  });
  startPhone(inCallKeepAliveConfig(), fastTimings());
  ASSERT_TRUE(phone_->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_RINGBACK, 0, kDeadline));
  // The call rings past the first interval: the keep-alive's first turn comes before the answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(peer_.receivedStarting("OPTIONS ").size(), 0u) << "nothing is sent before the answer";
  Sptr<SipMsg> invite = peer_.receivedStarting("INVITE ")[0].msg;
  peer_.sendTo(kPhoneAddress, phone_->agent->LocalPort(0), answerWithSdp(*invite, contact));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline));
  EXPECT_TRUE(peer_.waitForCount("OPTIONS ", 1, kDeadline)) << "the keep-alive ended while the call rang";
}

// Behind a NAT with the in-call refresh method, a connected call sends an in-dialog OPTIONS
// every NATKeepAlive seconds; it and the BYE ask for their answers back where they came from.
TEST_F(CallTimingTest, ConnectedCallSendsKeepAlivesInItsDialog) {
  const std::string contact = peer_.address();
  peer_.setHandler([contact](SipMsg& msg) -> std::optional<std::string> {
    if (msg.getType() == SIP_INVITE) return answerWithSdp(msg, contact);
    if (msg.getType() == SIP_ACK) return std::nullopt;
    return responseText(msg, 200, "OK");
  });
  startPhone(inCallKeepAliveConfig(), fastTimings());
  ASSERT_TRUE(phone_->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline));
  ASSERT_TRUE(peer_.waitForCount("OPTIONS ", 2, kDeadline));

  Sptr<SipMsg> invite = peer_.receivedStarting("INVITE ")[0].msg;
  std::int32_t lastCSeq = invite->read<SipCSeq>()->getCSeq().toInt();
  // Each request of the call asks for its answer at the address it came from (rport), as the
  // INVITE did: behind a NAT an answer to the sent-by port would be lost.
  const std::string ourVia = "Via: SIP/2.0/UDP " + std::string(kPhoneAddress) + ":" +
                             std::to_string(phone_->agent->LocalPort(0)) + ";rport;branch=";
  std::string lastText;
  for (const Received& r : peer_.receivedStarting("OPTIONS ")) {
    // On a busy machine an answer may come after the retransmission timer: the same request again.
    if (r.text == lastText) continue;
    lastText = r.text;
    EXPECT_EQ(r.text.rfind("OPTIONS sip:peer@" + contact, 0), 0u) << "sent to the peer's Contact\n" << r.text;
    EXPECT_NE(r.text.find(ourVia), std::string::npos) << r.text;
    EXPECT_EQ(r.msg->read<SipCallId>()->encode(), invite->read<SipCallId>()->encode());
    EXPECT_EQ(r.msg->read<SipTo>()->getTag().str(), "peer1");
    EXPECT_GT(r.msg->read<SipCSeq>()->getCSeq().toInt(), lastCSeq);
    lastCSeq = r.msg->read<SipCSeq>()->getCSeq().toInt();
  }
  ASSERT_TRUE(phone_->agent->Drop(0, 0, ""));
  ASSERT_TRUE(peer_.waitForCount("BYE ", 1, kDeadline));
  EXPECT_NE(peer_.receivedStarting("BYE ")[0].text.find(ourVia), std::string::npos)
      << peer_.receivedStarting("BYE ")[0].text;
  EXPECT_GT(peer_.receivedStarting("BYE ")[0].msg->read<SipCSeq>()->getCSeq().toInt(), lastCSeq);
}

}  // namespace
}  // namespace vx::test
