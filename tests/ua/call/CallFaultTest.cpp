// What a call answers to a scripted peer that sends what a careful far end would not: requests a
// state does not expect, a BYE before the answer, hostile reason texts, silent peers at shutdown.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cmath>
#include <thread>

#include "media/stream/CVXStm.hpp"
#include "media/stream/StmRules.hpp"
#include "tests/support/RtpPcap.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "tests/ua/support/TestPhone.hpp"
#include "ua/call/CallDefaults.hpp"

namespace vx::test {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);
constexpr const char* kPeerHost = "127.0.0.4";

class CallFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(CVXStm::Init());
    ASSERT_TRUE(CVXStm::SetConfiguration("<VXSSip><Backend>null</Backend></VXSSip>"));
  }
  static void TearDownTestSuite() { CVXStm::Shutdown(); }

  void SetUp() override {
    peer_ = std::make_unique<RawSipPeer>(kPeerHost, nullptr);
    useragent::Timings timings = fastTimings();
    timings.shutdownWait = std::chrono::seconds(1);  // the bound a silent peer's transaction gets
    phone_ = std::make_unique<TestPhone>(phoneConfig(), peer_->address(), timings, kPhoneAddress, true);
    ASSERT_TRUE(phone_->start());
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const Received& r : peer_->received()) std::cerr << "peer got:\n" << r.text << "\n";
    }
  }

  // A request of the peer's call "c1" to the phone; `toTag` empty for the INVITE.
  std::string request(const std::string& method, int cseq, const std::string& toTag, const std::string& extra = "",
                      const std::string& body = "") {
    std::string branch = "z9hG4bK" + method + std::to_string(cseq) + std::to_string(++sent_);
    return method + " sip:phone@" + kPhoneAddress + " SIP/2.0\r\nVia: SIP/2.0/UDP " + peer_->address() +
           ";branch=" + branch + "\r\nFrom: \"Peer\" <sip:peer@" + kPeerHost + ">;tag=p1\r\nTo: <sip:phone@" +
           kPhoneAddress + ">" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\nCall-ID: c1@" + kPeerHost +
           "\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\nContact: <sip:peer@" + peer_->address() +
           ">\r\nMax-Forwards: 70\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  void send(const std::string& text) { peer_->sendTo(kPhoneAddress, phone_->agent->LocalPort(0), text); }

  // Rings the phone with an INVITE without SDP; the tag the phone gave its side.
  std::string ring() {
    send(request("INVITE", 1, ""));
    EXPECT_TRUE(peer_->waitForCount("SIP/2.0 180", 1, kDeadline));
    auto ringing = peer_->receivedStarting("SIP/2.0 180");
    return ringing.empty() ? std::string() : ringing[0].msg->read<SipTo>()->getTag().str();
  }
  std::vector<std::string> responsesTo(const std::string& method) {
    std::vector<std::string> lines;
    for (const Received& r : peer_->receivedStarting("SIP/2.0 ")) {
      if (r.msg && r.msg->read<SipCSeq>()->getMethod().str() == method) lines.push_back(r.text.substr(0, r.text.find('\r')));
    }
    return lines;
  }

  std::unique_ptr<RawSipPeer> peer_;
  std::unique_ptr<TestPhone> phone_;
  int sent_ = 0;
};

TEST_F(CallFaultTest, AByeBeforeTheAnswerGets200AndTheInvite487) {
  std::string tag = ring();
  send(request("BYE", 2, tag));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_IDLE, 0, kDeadline));
  // The 487 is sent again until acknowledged, which this peer never does.
  ASSERT_TRUE(waitFor([&] { return responsesTo("BYE").size() == 1 && responsesTo("INVITE").size() >= 2; }, kDeadline));
  EXPECT_EQ(responsesTo("BYE"), std::vector<std::string>{"SIP/2.0 200 OK"});
  EXPECT_EQ(responsesTo("INVITE")[1], "SIP/2.0 487 Request Terminated");
  EXPECT_TRUE(waitFor([&] { return phone_->agent->DialogCount() == 0; }, kDeadline));
}

TEST_F(CallFaultTest, RequestsAStateDoesNotExpectGetAFinalAnswer) {
  std::string tag = ring();
  send(request("INFO", 2, tag, "Content-Type: application/dtmf-relay\r\n", "Signal = 5\r\n"));
  send(request("NOTIFY", 3, tag, "Event: talk\r\n"));
  EXPECT_TRUE(waitFor([&] { return responsesTo("INFO").size() == 1 && responsesTo("NOTIFY").size() == 1; }, kDeadline));
  EXPECT_EQ(responsesTo("INFO"), std::vector<std::string>{"SIP/2.0 403 Forbidden"});
  EXPECT_EQ(responsesTo("NOTIFY"), std::vector<std::string>{"SIP/2.0 403 Forbidden"});
  EXPECT_EQ(phone_->agent->CallState(0), CALLSTATE_OFFERING) << "the call itself goes on";
}

TEST_F(CallFaultTest, AHostsRejectionReachesTheWireAsAFailureCodeWithAOneLineReason) {
  ring();
  ASSERT_TRUE(phone_->agent->Drop(0, 700, "Gone\r\nX-Injected: yes"));
  // The peer never acknowledges, so the answer is sent again: on a busy machine its copy may be in
  // before the first is looked at.
  ASSERT_TRUE(waitFor([&] { return responsesTo("INVITE").size() >= 2; }, kDeadline));
  EXPECT_EQ(responsesTo("INVITE")[1], "SIP/2.0 480 GoneX-Injected: yes");
  for (const Received& r : peer_->receivedStarting("SIP/2.0 480")) {
    EXPECT_EQ(r.text.find("\nX-Injected"), std::string::npos) << r.text;
  }
}

// A peer whose SDP has no telephone events (an older exchange, a gateway) sends its digits as tones
// in its audio: the phone must listen for them there, though it offered events of its own.
TEST_F(CallFaultTest, DigitsInThePeersAudioAreHeardWhenItHasNoTelephoneEvents) {
  PortHolder rtp(kPeerHost, 0);
  ASSERT_TRUE(rtp.bound());
  const std::string sdp = std::string("v=0\r\no=- 1 1 IN IP4 ") + kPeerHost + "\r\ns=-\r\nc=IN IP4 " + kPeerHost +
                          "\r\nt=0 0\r\nm=audio " + std::to_string(rtp.port()) +
                          " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  send(request("INVITE", 1, "", "Content-Type: application/sdp\r\n", sdp));
  ASSERT_TRUE(peer_->waitForCount("SIP/2.0 180", 1, kDeadline));
  ASSERT_TRUE(phone_->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline));
  ASSERT_TRUE(peer_->waitForCount("SIP/2.0 200", 1, kDeadline));
  const std::string answer = peer_->receivedStarting("SIP/2.0 200")[0].text;
  const std::size_t media = answer.find("m=audio ");
  ASSERT_NE(media, std::string::npos) << answer;
  const int phoneRtpPort = std::stoi(answer.substr(media + 8));

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(phoneRtpPort));
  ::inet_pton(AF_INET, kPhoneAddress, &to.sin_addr);
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  auto sendPacket = [&](bool tone) {
    unsigned char packet[12 + 160] = {0x80, 0x00};
    packet[2] = static_cast<unsigned char>(sequence >> 8);
    packet[3] = static_cast<unsigned char>(sequence++);
    for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<unsigned char>(timestamp >> (24 - 8 * i));
    packet[8] = 0x5e;  // the SSRC
    for (int i = 0; i < 160; ++i) {
      const double t = static_cast<double>(timestamp + i) / 8000;  // the key 5: 770 Hz and 1336 Hz
      const double sample = tone ? 8000 * (std::sin(2 * M_PI * 770 * t) + std::sin(2 * M_PI * 1336 * t)) : 0;
      packet[12 + i] = linearToUlaw(static_cast<std::int16_t>(sample));
    }
    timestamp += 160;
    ::sendto(rtp.fd(), packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the pace of the peer's audio
  };
  // A key press (200 ms of tone, 200 ms of silence) again until the phone reports one, for at most the
  // deadline: the first ones may reach it before its session plays.
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (phone_->notify.digits().empty() && std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 20; ++i) sendPacket(i < 10);
  }
  ASSERT_FALSE(phone_->notify.digits().empty()) << "no digit heard in the peer's audio";
  EXPECT_EQ(phone_->notify.digits().find_first_not_of('5'), std::string::npos) << phone_->notify.digits();
}

TEST_F(CallFaultTest, InfoSignalsReportDigitsAndAnythingElseAsInfo) {
  phone_->configure([](UserAgentConfig& config) { config.sip.DTMFMode = 7; });  // INFO digits on
  std::string tag = ring();
  ASSERT_TRUE(phone_->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline));
  const char* bodies[] = {"Signal = 11\r\nDuration = 160\r\n", "Signal = 17\r\n", "Signal = 99999999999\r\n",
                          "Signal = 4\r\n"};
  int cseq = 2;
  for (const char* body : bodies) send(request("INFO", cseq++, tag, "Content-Type: application/dtmf-relay\r\n", body));
  EXPECT_TRUE(waitFor([&] { return responsesTo("INFO").size() == 4; }, kDeadline));
  EXPECT_TRUE(waitFor([&] { return phone_->notify.digits().size() + phone_->notify.infos().size() == 4; }, kDeadline));
  EXPECT_EQ(phone_->notify.digits(), "#4");
  ASSERT_EQ(phone_->notify.infos().size(), 2u) << "signals past the table are no digits";
  EXPECT_EQ(phone_->notify.infos()[0].second, "Signal = 17\r\n");
}

// The digits of one Dial go one after another, each a digit's length and a pause after the one before.
TEST_F(CallFaultTest, DigitsOfOneDialAreSentOneAfterAnother) {
  // INFO only: each digit is a request the peer sees
  phone_->configure([](UserAgentConfig& config) { config.sip.DTMFMode = 4; });
  peer_->setHandler([](SipMsg& msg) -> std::optional<std::string> {
    if (msg.getType() == SIP_INFO) return responseText(msg, 200, "OK");
    return std::nullopt;
  });
  std::string tag = ring();
  ASSERT_TRUE(phone_->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(phone_->agent->Dial(0, "1*9"));
  ASSERT_TRUE(peer_->waitForCount("INFO ", 3, kDeadline));
  auto took = std::chrono::steady_clock::now() - start;
  std::string signals;
  for (const Received& r : peer_->receivedStarting("INFO ")) {
    std::size_t at = r.text.find("Signal");
    signals += r.text.substr(at, r.text.find_first_of("\r\n", at) - at) + ";";
  }
  EXPECT_EQ(signals, "Signal = 1;Signal = 10;Signal = 9;");
  EXPECT_GE(took, 2 * std::chrono::milliseconds(stm::kDtmfDurationMs + call::kDigitPauseMs));
}

TEST_F(CallFaultTest, ShutdownEndsACancelThePeerNeverAnswersWithinItsBound) {
  peer_->setHandler([](SipMsg& msg) -> std::optional<std::string> {
    if (msg.getType() == SIP_INVITE) return responseText(msg, 180, "Ringing");
    return std::nullopt;  // the CANCEL and everything after it go unanswered
  });
  ASSERT_TRUE(phone_->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_RINGBACK, 0, kDeadline));
  ASSERT_TRUE(phone_->agent->Drop(0, 0, ""));
  EXPECT_EQ(phone_->agent->CallState(0), CALLSTATE_IDLE) << "the line is free while the CANCEL goes on";
  EXPECT_TRUE(peer_->waitForCount("CANCEL ", 1, kDeadline));
  phone_->agent->Shutdown();  // returns within the bound of fastTimings, not never
  EXPECT_EQ(phone_->agent->DialogCount(), 0u);
}

TEST_F(CallFaultTest, ShutdownHangsUpAConnectedCallWithBye) {
  std::string tag = ring();
  ASSERT_TRUE(phone_->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline));
  peer_->setHandler([](SipMsg& msg) -> std::optional<std::string> {
    if (msg.getType() == SIP_BYE) return responseText(msg, 200, "OK");
    return std::nullopt;
  });
  phone_->agent->Shutdown();
  EXPECT_EQ(peer_->receivedStarting("BYE ").size(), 1u);
  EXPECT_EQ(phone_->agent->DialogCount(), 0u);
}

// A request the call's state does not list gets the state's own final answer: 403 while the call
// goes on, 481 once its dialog is over or ending.
enum class Reach { kOffering, kDisconnected, kDropping };
struct UnlistedCase {
  const char* state;
  Reach reach;
  const char* answer;  // the status line's start
};

class UnlistedRequestTest : public CallFaultTest, public ::testing::WithParamInterface<UnlistedCase> {
 protected:
  // Takes the peer's call "c1" where the case asks; the tag the phone gave its side.
  std::string reach(Reach where) {
    std::string tag = ring();
    if (where == Reach::kOffering) return tag;
    EXPECT_TRUE(phone_->agent->Answer(0, MEDIATYPE_AUDIO));
    EXPECT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline));
    if (where == Reach::kDisconnected) {
      send(request("BYE", 2, tag));
      EXPECT_TRUE(phone_->notify.waitForCallState(CALLSTATE_DISCONNECTED, 0, kDeadline));
    } else {
      EXPECT_TRUE(phone_->agent->Drop(0, 0, ""));  // the peer never answers our BYE
      EXPECT_TRUE(peer_->waitForCount("BYE ", 1, kDeadline));
      EXPECT_EQ(phone_->agent->DialogCount(), 1u) << "the hung-up call still waits for its BYE's answer";
    }
    return tag;
  }
};

TEST_P(UnlistedRequestTest, GetsTheFinalAnswerOfTheCallsState) {
  std::string tag = reach(GetParam().reach);
  send(request("INFO", 3, tag, "Content-Type: text/plain\r\n", "hello"));
  ASSERT_TRUE(waitFor([&] { return responsesTo("INFO").size() == 1; }, kDeadline));
  EXPECT_EQ(responsesTo("INFO")[0].rfind(GetParam().answer, 0), 0u) << responsesTo("INFO")[0];
}

INSTANTIATE_TEST_SUITE_P(States, UnlistedRequestTest,
                         ::testing::Values(UnlistedCase{"Offering", Reach::kOffering, "SIP/2.0 403 "},
                                           UnlistedCase{"Disconnected", Reach::kDisconnected, "SIP/2.0 481 "},
                                           UnlistedCase{"Dropping", Reach::kDropping, "SIP/2.0 481 "}),
                         [](const ::testing::TestParamInfo<UnlistedCase>& test) { return test.param.state; });

// The media and INFO operations the control's members hand to a line act on that line's call only.
TEST_F(CallFaultTest, LineOperationsActOnTheCallOfTheirLine) {
  auto lastError = [&] {
    auto errors = phone_->notify.errors();
    return errors.empty() ? std::int32_t{-1} : errors.back().code;
  };
  EXPECT_FALSE(phone_->agent->GenerateBeep(0, 100));
  EXPECT_EQ(lastError(), ERROR_INVALIDCALLSTATE) << "no call yet";
  std::string tag = ring();
  ASSERT_TRUE(phone_->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline));

  ASSERT_TRUE(phone_->agent->InfoSend(0, "text/plain", "hello"));
  ASSERT_TRUE(peer_->waitForCount("INFO ", 1, kDeadline));
  const Received info = peer_->receivedStarting("INFO ")[0];
  EXPECT_NE(info.text.find("Content-Type: text/plain"), std::string::npos);
  EXPECT_EQ(info.text.substr(info.text.size() - 5), "hello");

  std::int32_t account = -1;
  ASSERT_TRUE(phone_->agent->GetAccountOfLine(0, &account));
  EXPECT_EQ(account, 0);
  EXPECT_TRUE(phone_->agent->GenerateBeep(0, 100));
  EXPECT_TRUE(phone_->agent->MonitorSilence(0, 500));
  EXPECT_TRUE(phone_->agent->MonitorMicro(100));
  EXPECT_TRUE(phone_->agent->MonitorMicro(0));

  EXPECT_FALSE(phone_->agent->Play(1, "/nonexistent.wav", false));
  EXPECT_EQ(lastError(), ERROR_INVALIDCALLSTATE) << "line 1 has no call";
  EXPECT_FALSE(phone_->agent->Play(-1, "/nonexistent.wav", true));
  EXPECT_EQ(lastError(), ERROR_NOTSUPPORTED);
  EXPECT_FALSE(phone_->agent->GetAccountOfLine(99, &account));
  EXPECT_EQ(lastError(), ERROR_INVALIDLINENO);
  EXPECT_FALSE(phone_->agent->InfoSend(1, "text/plain", "x"));
}

}  // namespace
}  // namespace vx::test
