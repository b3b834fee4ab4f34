// Call features against sipp as the far end (scenarios in tests/peers/sipp): hold and resume,
// the peer's hold, blind transfer and park, a transfer the peer asks of the phone, forwarding a
// ringing call, and the pickup feature codes.
#include <gtest/gtest.h>

#include "media/stream/CVXStm.hpp"
#include "sip/url/SipUrl.hpp"
#include "tests/transport/support/Sipp.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx::test {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// The phone sends every request to its service host. Where the far ends are several sipp
// instances, this stands in for the proxy: requests go on to their Request-URI's address,
// responses back to the phone.
class Forwarder {
 public:
  Forwarder() : socket_("127.0.0.1", 0) { thread_ = std::thread([this] { loop(); }); }
  ~Forwarder() {
    stop_ = true;
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(socket_.port()); }
  void setPhonePort(std::uint16_t port) { phonePort_ = port; }

 private:
  void loop() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{socket_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::recv(socket_.fd(), buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      std::string text(buffer, static_cast<std::size_t>(n));
      Sptr<SipMsg> msg = SipMsg::decode(Data(text));
      if (!msg) continue;
      std::string host = kPhoneAddress;
      std::uint16_t port = phonePort_;
      if (auto request = Sptr<SipCommand>::cast(msg)) {
        auto url = Sptr<SipUrl>::cast(request->getRequestUri());
        if (!url) continue;
        host = url->getHost().str();
        port = static_cast<std::uint16_t>(url->getPort().empty() ? 5060 : url->getPort().toInt());
      }
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
      ::sendto(socket_.fd(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }

  PortHolder socket_;
  std::atomic<std::uint16_t> phonePort_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class FeaturePeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(CVXStm::Init());
    ASSERT_TRUE(CVXStm::SetConfiguration("<VXSSip><Backend>null</Backend></VXSSip>"));
  }
  static void TearDownTestSuite() { CVXStm::Shutdown(); }

  std::unique_ptr<TestPhone> phone(const std::string& serviceHost) {
    auto made = std::make_unique<TestPhone>(config_, serviceHost, fastTimings(), kPhoneAddress, true);
    EXPECT_TRUE(made->start());
    return made;
  }
  // The phone calls a sipp server and the call is answered.
  std::unique_ptr<TestPhone> connectedTo(const char* scenario, std::unique_ptr<ChildProcess>& sipp) {
    std::uint16_t port = 0;
    sipp = startSipp({scenario, "", 1, 10, {}}, port);
    auto p = phone("127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(p->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO));
    EXPECT_TRUE(p->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline)) << sipp->output();
    return p;
  }
  // A sipp client calling the phone.
  static std::unique_ptr<ChildProcess> callPhone(const char* scenario, TestPhone& p,
                                                 std::vector<std::string> extra = {}) {
    std::uint16_t port = 0;
    return startSipp(
        {scenario, std::string(kPhoneAddress) + ":" + std::to_string(p.agent->LocalPort(0)), 1, 10, std::move(extra)},
        port);
  }

  UserAgentConfig config_ = phoneConfig();  // what the next phone starts with
};

class HoldTest : public FeaturePeerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HoldTest, HoldSendsSendonlyAndResumeSendrecvEachEndingInOnUpdateCall) {
  bool oldMethod = GetParam();
  config_.sip.OldHoldMethod = oldMethod ? 1 : 0;
  std::unique_ptr<ChildProcess> sipp;
  auto p = connectedTo(oldMethod ? "uas_hold_old.xml" : "uas_hold.xml", sipp);
  ASSERT_TRUE(p->agent->SetMediaMode(0, MEDIATYPE_AUDIO, MEDIAMODE_SENDONLY));
  ASSERT_TRUE(p->agent->UpdateCall(0));
  ASSERT_TRUE(waitFor([&] { return p->notify.updates().size() == 1; }, kDeadline)) << sipp->output();
  ASSERT_TRUE(p->agent->SetMediaMode(0, MEDIATYPE_AUDIO, MEDIAMODE_SENDRCVE));
  ASSERT_TRUE(p->agent->UpdateCall(0));
  ASSERT_TRUE(waitFor([&] { return p->notify.updates().size() == 2; }, kDeadline)) << sipp->output();
  EXPECT_EQ(p->notify.updates(), (std::vector<std::int32_t>{0, 0}));
  EXPECT_TRUE(p->notify.mediaModes().empty()) << "our own hold is no change of the peer";
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Sipp, HoldTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "OldHoldMethod" : "Sendonly"; });

// A challenged re-INVITE goes once more with the answer; the update ends with its 200.
TEST_F(FeaturePeerTest, AChallengedHoldIsAnsweredOnceAndEndsInOneOnUpdateCall) {
  std::unique_ptr<ChildProcess> sipp;
  auto p = connectedTo("uas_hold_challenged.xml", sipp);
  ASSERT_TRUE(p->agent->SetMediaMode(0, MEDIATYPE_AUDIO, MEDIAMODE_SENDONLY));
  ASSERT_TRUE(p->agent->UpdateCall(0));
  ASSERT_TRUE(waitFor([&] { return p->notify.updates().size() == 1; }, kDeadline)) << sipp->output();
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(p->notify.updates().size(), 1u) << "the 407 is no end of the update";
}

TEST_F(FeaturePeerTest, ThePeersHoldRaisesOnMediaMode) {
  auto p = phone("127.0.0.1:9");
  auto sipp = callPhone("uac_hold_phone.xml", *p);
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_OFFERING, 0, kDeadline)) << sipp->output();
  ASSERT_TRUE(p->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(waitFor([&] { return !p->notify.mediaModes().empty(); }, kDeadline)) << sipp->output();
  using Change = RecordingNotify::MediaModeChange;
  EXPECT_EQ(p->notify.mediaModes(), (std::vector<Change>{{0, MEDIATYPE_AUDIO, MEDIAMODE_RCVEONLY}}));
  tMediaMode mode = MEDIAMODE_NONE;
  ASSERT_TRUE(p->agent->GetMediaMode(0, MEDIATYPE_AUDIO, &mode));
  EXPECT_EQ(mode, MEDIAMODE_RCVEONLY);
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << "the answer to the hold must say a=recvonly\n" << run.output;
}

// The party this phone called holds it with a re-INVITE numbered in its own CSeq space, 1 like the
// phone's INVITE: it is an offer of the peer's, answered a=recvonly, not a repeat of that INVITE.
TEST_F(FeaturePeerTest, TheCalledPartysHoldNumberedLikeOurInviteIsAnswered) {
  std::unique_ptr<ChildProcess> sipp;
  auto p = connectedTo("uas_holds_caller.xml", sipp);
  ASSERT_TRUE(waitFor([&] { return !p->notify.mediaModes().empty(); }, kDeadline)) << sipp->output();
  using Change = RecordingNotify::MediaModeChange;
  EXPECT_EQ(p->notify.mediaModes(), (std::vector<Change>{{0, MEDIATYPE_AUDIO, MEDIAMODE_RCVEONLY}}));
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << "the answer to the hold must say a=recvonly\n" << run.output;
}

// A transfer leaves the line at once; the REFER's final answer, whatever it is, ends the call with BYE.
struct Transfer {
  const char* name;
  const char* scenario;
  bool park;
};

class TransferTest : public FeaturePeerTest, public ::testing::WithParamInterface<Transfer> {};

TEST_P(TransferTest, TheLineIsIdleAtOnceAndByeFollowsTheAnswer) {
  const Transfer& c = GetParam();
  std::unique_ptr<ChildProcess> sipp;
  auto p = connectedTo(c.scenario, sipp);
  ASSERT_TRUE(c.park ? p->agent->Park(0, "12") : p->agent->BlindTransfer(0, "sip:carol@example.test"));
  EXPECT_EQ(p->notify.callStates().back(), CALLSTATE_IDLE);
  EXPECT_EQ(p->agent->CallState(0), CALLSTATE_IDLE);
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(waitFor([&] { return p->agent->DialogCount() == 0; }, kDeadline));
}

const Transfer kTransfers[] = {
    {"Blind", "uas_blind_transfer.xml", false},
    {"Park", "uas_park.xml", true},
    {"RefusedStillHangsUp", "uas_transfer_refused.xml", false},
};
INSTANTIATE_TEST_SUITE_P(Sipp, TransferTest, ::testing::ValuesIn(kTransfers),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(FeaturePeerTest, AReceivedReferMakesTheNewCallThatTakesTheLineOnBye) {
  std::uint16_t targetPort = 0;
  auto target = startSipp({"uas_ring_answer.xml", "", 1, 10, {}}, targetPort);
  Forwarder proxy;
  auto p = phone(proxy.address());
  proxy.setPhonePort(p->agent->LocalPort(0));
  auto sipp = callPhone("uac_refer_phone.xml", *p, {"-key", "target_port", std::to_string(targetPort)});
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_OFFERING, 0, kDeadline)) << sipp->output();
  ASSERT_TRUE(p->agent->Answer(0, MEDIATYPE_AUDIO));
  // The transferor hangs up after the NOTIFY 200: line 0 shows the new party, still connected.
  ASSERT_TRUE(waitFor([&] {
    for (auto& [line, url] : p->notify.callerUrls()) {
      if (line == 0 && url.find("carol@") != std::string::npos) return true;
    }
    return false;
  }, kDeadline)) << sipp->output() << target->output();
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << "202, NOTIFY 100, NOTIFY 200\n" << run.output;
  EXPECT_EQ(p->agent->CallState(0), CALLSTATE_CONNECTED);
  EXPECT_EQ(p->notify.callStates(), (std::vector<tCallStates>{CALLSTATE_OFFERING, CALLSTATE_CONNECTED}))
      << "the line never went idle between the two calls";
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  SippRun newCall = waitSipp(*target, std::chrono::seconds(20));
  EXPECT_EQ(newCall.exitCode, 0) << "the new call is hung up from the line it took\n" << newCall.output;
  EXPECT_TRUE(waitFor([&] { return p->agent->DialogCount() == 0; }, kDeadline));
}

// While the call a REFER asked for still runs, another REFER is refused with 491.
TEST_F(FeaturePeerTest, ASecondReferWhileTheFirstCallRunsGets491) {
  std::uint16_t targetPort = 0;
  auto target = startSipp({"uas_ring_answer_late.xml", "", 1, 10, {}}, targetPort);
  Forwarder proxy;
  auto p = phone(proxy.address());
  proxy.setPhonePort(p->agent->LocalPort(0));
  auto sipp = callPhone("uac_refer_twice.xml", *p, {"-key", "target_port", std::to_string(targetPort)});
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_OFFERING, 0, kDeadline)) << sipp->output();
  ASSERT_TRUE(p->agent->Answer(0, MEDIATYPE_AUDIO));
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << "202, NOTIFY 100, 491 to the second REFER, NOTIFY 200\n" << run.output;
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  waitSipp(*target, std::chrono::seconds(20));
  EXPECT_TRUE(waitFor([&] { return p->agent->DialogCount() == 0; }, kDeadline)) << "one new call, not two";
}

TEST_F(FeaturePeerTest, ATransferorThatHangsUpBeforeTheNewCallIsAnsweredLeavesNoDanglingLink) {
  std::uint16_t targetPort = 0;
  // The new party answers only after the transferor is gone: its outcome has no dialog to reach.
  auto target = startSipp({"uas_ring_answer_late.xml", "", 1, 10, {}}, targetPort);
  Forwarder proxy;
  auto p = phone(proxy.address());
  proxy.setPhonePort(p->agent->LocalPort(0));
  auto sipp = callPhone("uac_refer_then_bye.xml", *p, {"-key", "target_port", std::to_string(targetPort)});
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_OFFERING, 0, kDeadline)) << sipp->output();
  ASSERT_TRUE(p->agent->Answer(0, MEDIATYPE_AUDIO));
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(waitFor([&] { return p->agent->CallState(0) == CALLSTATE_CONNECTED && p->agent->DialogCount() == 1; },
                      kDeadline))
      << target->output();
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  SippRun newCall = waitSipp(*target, std::chrono::seconds(20));
  EXPECT_EQ(newCall.exitCode, 0) << newCall.output;
}

TEST_F(FeaturePeerTest, ARingingCallForwardedGets302WithTheTargetAndFreesTheLine) {
  auto p = phone("127.0.0.1:9");
  auto sipp = callPhone("uac_forwarded.xml", *p);
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_OFFERING, 0, kDeadline)) << sipp->output();
  ASSERT_TRUE(p->agent->Forward(0, "sip:dave@example.test"));
  EXPECT_EQ(p->agent->CallState(0), CALLSTATE_IDLE);
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(waitFor([&] { return p->agent->DialogCount() == 0; }, kDeadline));
}

// The pickups are new calls to the service's feature code followed by the text; the far end
// answers 486 with the request URI it got as the reason phrase.
struct Pickup {
  const char* name;
  bool (CVXSipUserAgent::*member)(std::int32_t, const std::string&, tMediaType);
  const char* dialled;
};

class PickupTest : public FeaturePeerTest, public ::testing::WithParamInterface<Pickup> {};

TEST_P(PickupTest, DialsTheFeatureCode) {
  const Pickup& c = GetParam();
  std::uint16_t port = 0;
  auto sipp = startSipp({"uas_echo_target.xml", "", 1, 10, {}}, port);
  auto p = phone("127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(((*p->agent).*c.member)(0, "7", MEDIATYPE_AUDIO));
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_DISCONNECTED, 0, kDeadline)) << sipp->output();
  EXPECT_EQ(p->agent->DisconnectReasonCode(0), 486);
  EXPECT_EQ(p->agent->DisconnectReason(0), c.dialled);
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
}

const Pickup kPickups[] = {
    {"Pickup", &CVXSipUserAgent::Pickup, "sip:*997@example.test;user=phone"},
    {"DirectedPickup", &CVXSipUserAgent::DirectedPickup, "sip:*537@example.test;user=phone"},
    {"GroupPickup", &CVXSipUserAgent::GroupPickup, "sip:*547@example.test;user=phone"},
};
INSTANTIATE_TEST_SUITE_P(Sipp, PickupTest, ::testing::ValuesIn(kPickups),
                         [](const auto& param) { return std::string(param.param.name); });

// A server conference of two lines: line 1 calls the conference factory, whose focus marks its
// Contact with "isfocus"; the call on line 0 is then moved into it by a REFER to its peer. The
// moved party's leg ends with our BYE after its NOTIFY 200, or with its own BYE once it accepted.
struct Join {
  const char* name;
  const char* scenario;
};

class ServerConferenceTest : public FeaturePeerTest, public ::testing::WithParamInterface<Join> {};

TEST_P(ServerConferenceTest, ACallMovedIntoTheConferenceStaysOnItsLineAsConferenced) {
  std::uint16_t focusPort = 0, memberPort = 0;
  auto focus = startSipp({"uas_conference_focus.xml", "", 1, 10, {}}, focusPort);
  auto member = startSipp({GetParam().scenario, "", 1, 10, {}}, memberPort);
  Forwarder proxy;
  UserAgentConfig config = phoneConfig();
  config.lines = 2;
  config.conferenceFactoryUri = "sip:conf@127.0.0.1:" + std::to_string(focusPort);
  TestPhone p(config, proxy.address(), fastTimings(), kPhoneAddress, true);
  ASSERT_TRUE(p.start());
  proxy.setPhonePort(p.agent->LocalPort(0));
  auto conferenceLine = [&](std::int32_t line) {
    std::int32_t value = -2;
    EXPECT_TRUE(p.agent->GetConferenceLineNo(line, &value));
    return value;
  };
  auto isConference = [&](std::int32_t line) {
    bool value = false;
    EXPECT_TRUE(p.agent->GetIsConference(line, &value));
    return value;
  };
  // Refusals name the line at fault: the call to add (136), the conference line (137), or a
  // conference line whose call is no conference (138).
  auto refused = [&](std::int32_t line, std::int32_t conference, const char* text) {
    std::size_t before = p.notify.errors().size();
    EXPECT_FALSE(p.agent->AddToConference(line, conference)) << line << "," << conference;
    ASSERT_EQ(p.notify.errors().size(), before + 1) << line << "," << conference;
    EXPECT_EQ(p.notify.errors().back().code, ERROR_INVALIDLINENO) << line << "," << conference;
    if (text) {
      EXPECT_EQ(p.notify.errors().back().text, text) << line << "," << conference;
    }
  };

  ASSERT_TRUE(p.agent->Call(0, "sip:bob@127.0.0.1:" + std::to_string(memberPort), 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(p.notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline)) << member->output();
  refused(1, 0, nullptr);
  refused(0, 1, "The second line number is invalid.");
  refused(0, 0, "The second line number is invalid.");
  std::int32_t none = 0;
  EXPECT_FALSE(p.agent->GetConferenceLineNo(1, &none));
  EXPECT_EQ(p.notify.errors().back().text, "The supplied line number is invalid.");

  ASSERT_TRUE(p.agent->Conference(1, MEDIATYPE_AUDIO));
  ASSERT_TRUE(p.notify.waitForCallState(CALLSTATE_CONNECTED, 1, kDeadline)) << focus->output();
  EXPECT_EQ(p.notify.conferences(), (std::vector<std::int32_t>{1})) << "OnConference once, for the focus's line";
  EXPECT_TRUE(isConference(1));
  EXPECT_EQ(conferenceLine(1), 1);
  EXPECT_FALSE(isConference(0));
  EXPECT_EQ(conferenceLine(0), -1);
  refused(1, 0, "The second line number is not a conference line.");

  ASSERT_TRUE(p.agent->AddToConference(0, 1));
  ASSERT_TRUE(p.notify.waitForCallState(CALLSTATE_CONFERENCED, 0, kDeadline)) << member->output();
  // The state is reported as it changes; OnJoinConference follows from the state's entry.
  ASSERT_TRUE(waitFor([&] { return !p.notify.joins().empty(); }, kDeadline));
  EXPECT_EQ(p.notify.joins(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1}}));
  EXPECT_EQ(p.agent->CallState(0), CALLSTATE_CONFERENCED);
  EXPECT_TRUE(isConference(0));
  EXPECT_EQ(conferenceLine(0), 1);
  SippRun moved = waitSipp(*member, std::chrono::seconds(20));
  EXPECT_EQ(moved.exitCode, 0) << "REFER to the focus without Replaces, then the leg ends\n" << moved.output;
  EXPECT_EQ(p.notify.callStates(0),
            (std::vector<tCallStates>{CALLSTATE_PROCEEDING, CALLSTATE_CONNECTED, CALLSTATE_CONFERENCED}));

  // Leaving the conference clears the line of the call that was moved into it.
  ASSERT_TRUE(p.agent->Drop(1, 0, ""));
  SippRun left = waitSipp(*focus, std::chrono::seconds(20));
  EXPECT_EQ(left.exitCode, 0) << left.output;
  EXPECT_TRUE(waitFor([&] { return p.agent->DialogCount() == 0; }, kDeadline));
  EXPECT_EQ(p.notify.callStates(0).back(), CALLSTATE_IDLE);
}

const Join kJoins[] = {
    {"OurByeAfterNotify200", "uas_conference_member.xml"},
    {"PeerByeAfterAccepting", "uas_conference_member_bye.xml"},
};
INSTANTIATE_TEST_SUITE_P(Sipp, ServerConferenceTest, ::testing::ValuesIn(kJoins),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(FeaturePeerTest, ACallFromAFocusIsAConferenceOnItsLine) {
  Forwarder proxy;  // our BYE goes through it to the focus
  auto p = phone(proxy.address());
  proxy.setPhonePort(p->agent->LocalPort(0));
  auto sipp = callPhone("uac_focus_calls_phone.xml", *p);
  // The offer is reported as the state changes; OnConference follows from the INVITE's Contact.
  ASSERT_TRUE(waitFor([&] { return !p->notify.conferences().empty(); }, kDeadline)) << sipp->output();
  EXPECT_EQ(p->notify.conferences(), (std::vector<std::int32_t>{0}));
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_OFFERING, 0, kDeadline)) << sipp->output();
  ASSERT_TRUE(p->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline)) << sipp->output();
  bool conference = false;
  std::int32_t line = -1;
  ASSERT_TRUE(p->agent->GetIsConference(0, &conference));
  ASSERT_TRUE(p->agent->GetConferenceLineNo(0, &line));
  EXPECT_TRUE(conference);
  EXPECT_EQ(line, 0);
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(p->notify.conferences(), (std::vector<std::int32_t>{0})) << "once, however often the Contact says it";
}

}  // namespace
}  // namespace vx::test
