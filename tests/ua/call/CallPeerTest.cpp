// Calls against sipp as the far end (scenarios in tests/peers/sipp): outgoing calls to a scripted
// callee, incoming calls from a scripted caller. The media engine runs without devices, so the
// SDP comes from its real coders and RTP sessions.
#include <gtest/gtest.h>

#include "media/stream/CVXStm.hpp"
#include "tests/transport/support/Sipp.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx::test {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

class CallPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(CVXStm::Init());
    ASSERT_TRUE(CVXStm::SetConfiguration("<VXSSip><Backend>null</Backend></VXSSip>"));
  }
  static void TearDownTestSuite() { CVXStm::Shutdown(); }

  std::unique_ptr<TestPhone> phone(const std::string& serviceHost, const std::string& user = "") {
    auto made = std::make_unique<TestPhone>(phoneConfig(user, user.empty() ? "" : "secret"), serviceHost,
                                            fastTimings(), kPhoneAddress, true);
    EXPECT_TRUE(made->start());
    return made;
  }
};

// What the test does once the call reached `waitFor`, and what the call must show.
struct Outgoing {
  const char* name;
  const char* scenario;
  const char* user;  // an account user makes the phone register first (one more sipp call)
  tCallStates waitFor;
  std::vector<tCallStates> states;  // reported up to waitFor
  std::int32_t code;
  const char* reason;  // DisconnectReason while DISCONNECTED, or null
};

class OutgoingCallTest : public CallPeerTest, public ::testing::WithParamInterface<Outgoing> {};

TEST_P(OutgoingCallTest, TheCallFollowsTheFarEnd) {
  const Outgoing& c = GetParam();
  std::uint16_t port = 0;
  auto sipp = startSipp({c.scenario, "", *c.user ? 2 : 1, 10, {}}, port);
  auto p = phone("127.0.0.1:" + std::to_string(port), c.user);
  RecordingNotify& notify = p->notify;
  auto farEnd = [&] {
    sipp->terminate();
    return sipp->output();
  };
  if (*c.user) {
    ASSERT_TRUE(notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << farEnd();
  }
  ASSERT_TRUE(p->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(notify.waitForCallState(c.waitFor, 0, kDeadline)) << farEnd();
  EXPECT_EQ(notify.callStates(), c.states);
  if (c.reason) {
    EXPECT_EQ(p->agent->DisconnectReasonCode(0), c.code);
    EXPECT_EQ(p->agent->DisconnectReason(0), c.reason);
  }
  // Hang up, give up, or clear the line: the line is free at once in every case.
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  EXPECT_EQ(notify.callStates().back(), CALLSTATE_IDLE);
  EXPECT_EQ(p->agent->CallState(0), CALLSTATE_IDLE);
  // The dialog still finishes its BYE or CANCEL with the far end, which then ends its script.
  EXPECT_TRUE(waitFor([&] { return p->agent->DialogCount() == 0; }, kDeadline));
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

const Outgoing kOutgoing[] = {
    {"RingingThenAnswer", "uas_ring_answer.xml", "", CALLSTATE_CONNECTED,
     {CALLSTATE_PROCEEDING, CALLSTATE_RINGBACK, CALLSTATE_CONNECTED}, 0, nullptr},
    {"Busy", "uas_busy.xml", "", CALLSTATE_DISCONNECTED, {CALLSTATE_PROCEEDING, CALLSTATE_DISCONNECTED}, 486,
     "Busy Here"},
    {"DropWhileRingingAndTheAnswerCrossesTheCancel", "uas_cancel_crossing.xml", "", CALLSTATE_RINGBACK,
     {CALLSTATE_PROCEEDING, CALLSTATE_RINGBACK}, 0, nullptr},
    {"AnswerWithoutSdpIsHungUp", "uas_answer_no_sdp.xml", "", CALLSTATE_DISCONNECTED,
     {CALLSTATE_PROCEEDING, CALLSTATE_DISCONNECTED}, 0, "Missing or incorrect SDP"},
    {"ProxyChallengeAnsweredOnce", "uas_proxy_challenge.xml", "alice", CALLSTATE_CONNECTED,
     {CALLSTATE_PROCEEDING, CALLSTATE_CONNECTED}, 0, nullptr},
    {"RedirectionLoopEndsAtTheEleventh", "uas_redirect_loop.xml", "", CALLSTATE_DISCONNECTED,
     {CALLSTATE_PROCEEDING, CALLSTATE_DISCONNECTED}, 302, "Moved Temporarily"},
    {"RedirectionWithoutContactEndsTheCall", "uas_redirect_no_contact.xml", "", CALLSTATE_DISCONNECTED,
     {CALLSTATE_PROCEEDING, CALLSTATE_DISCONNECTED}, 302, "Moved Temporarily"},
};
INSTANTIATE_TEST_SUITE_P(Sipp, OutgoingCallTest, ::testing::ValuesIn(kOutgoing),
                         [](const auto& param) { return std::string(param.param.name); });

// An incoming call from sipp to the phone at `phoneAddress`.
std::unique_ptr<ChildProcess> callPhone(const char* scenario, TestPhone& p) {
  std::uint16_t port = 0;
  return startSipp({scenario, std::string(kPhoneAddress) + ":" + std::to_string(p.agent->LocalPort(0)), 1, 10, {}},
                   port);
}

TEST_F(CallPeerTest, IncomingCallIsAnsweredWithSdpAndClearedByTheCaller) {
  auto p = phone("127.0.0.1:9");
  auto sipp = callPhone("uac_call_phone.xml", *p);
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_OFFERING, 0, kDeadline)) << sipp->output();
  EXPECT_TRUE(waitFor([&] { return p->notify.callerName() == "Far End"; }, kDeadline));
  ASSERT_TRUE(p->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_DISCONNECTED, 0, kDeadline)) << sipp->output();
  EXPECT_EQ(p->notify.callStates(),
            (std::vector<tCallStates>{CALLSTATE_OFFERING, CALLSTATE_CONNECTED, CALLSTATE_DISCONNECTED}));
  EXPECT_EQ(p->agent->DisconnectReason(0), "Call cleared by remote party");
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << "the 200 must carry an m=audio line with a port\n" << run.output;
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  EXPECT_EQ(p->agent->DialogCount(), 0u);
}

TEST_F(CallPeerTest, IncomingCallCancelledWhileRinging) {
  auto p = phone("127.0.0.1:9");
  auto sipp = callPhone("uac_cancel_phone.xml", *p);
  // The CANCEL may come at once: the line reports OFFERING, then IDLE.
  ASSERT_TRUE(waitFor([&] {
    return p->notify.callStates() == std::vector<tCallStates>{CALLSTATE_OFFERING, CALLSTATE_IDLE};
  }, kDeadline)) << sipp->output();
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << "200 for the CANCEL and 487 for the INVITE\n" << run.output;
  EXPECT_TRUE(waitFor([&] { return p->agent->DialogCount() == 0; }, kDeadline));
}

TEST_F(CallPeerTest, IncomingBodyThatIsNotSdpGets488WithAWarning) {
  auto p = phone("127.0.0.1:9");
  auto sipp = callPhone("uac_not_sdp.xml", *p);
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(p->notify.callStates().empty()) << "the call never reached a line";
}

TEST_F(CallPeerTest, ASecondCallWhileTheLineRingsIsBusy) {
  auto p = phone("127.0.0.1:9");
  auto sipp = callPhone("uac_call_phone.xml", *p);
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_OFFERING, 0, kDeadline)) << sipp->output();
  RawSipPeer second("127.0.0.3", nullptr);
  std::string invite = "INVITE sip:phone@127.0.0.2 SIP/2.0\r\nVia: SIP/2.0/UDP " + second.address() +
                       ";branch=z9hG4bKsecond\r\nFrom: <sip:second@127.0.0.3>;tag=s1\r\nTo: <sip:phone@127.0.0.2>\r\n"
                       "Call-ID: second-call@127.0.0.3\r\nCSeq: 1 INVITE\r\nContact: <sip:second@" +
                       second.address() + ">\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
  second.sendTo(kPhoneAddress, p->agent->LocalPort(0), invite);
  EXPECT_TRUE(second.waitForCount("SIP/2.0 486", 1, kDeadline));
  // The first call is untouched: it can still be answered.
  ASSERT_TRUE(p->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_DISCONNECTED, 0, kDeadline)) << sipp->output();
  EXPECT_EQ(waitSipp(*sipp, std::chrono::seconds(20)).exitCode, 0);
}

}  // namespace
}  // namespace vx::test
