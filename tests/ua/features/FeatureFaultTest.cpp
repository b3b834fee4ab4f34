// Call features against a scripted peer that answers when and how the test says: crossing
// re-INVITEs, NOTIFY and BYE while a transfer waits for its answer, lines outside the range, and
// attended transfers to peers with and without Replaces.
#include <gtest/gtest.h>

#include "engineapi/LocaleText.hpp"
#include "media/stream/CVXStm.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx::test {
namespace {

// Upper bound for each wait on the phone or the peer in these tests.
constexpr auto kDeadline = std::chrono::seconds(10);
constexpr const char* kPeerHost = "127.0.0.4";
// One PCMU audio stream on the peer's address. It is the body of the peer's 200 answers and of the
// INVITEs the test sends itself.
constexpr const char* kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.4\r\ns=-\r\nc=IN IP4 127.0.0.4\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n";

// A 200 with SDP for an INVITE, with further header lines.
std::string answerWithSdp(SipMsg& request, const std::string& extra = "") {
  std::string text = responseText(request, 200, "OK", extra + "Contact: <sip:peer@" + std::string(kPeerHost) + ">\r\n");
  std::string body = kSdp;
  // The replace relies on the response text containing "Content-Length: 0" followed by a blank
  // line. From there to the end, the text is swapped for the SDP's type, its length and the body.
  text.replace(text.find("Content-Length: 0\r\n\r\n"), std::string::npos,
               "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return text;
}

// Each test calls start() to put a scripted peer and a phone together. It then drives the phone's
// agent and checks what the peer received and how the phone answered.
class FeatureFaultTest : public ::testing::Test {
 protected:
  // The suite's media runs on the null backend, so these tests look only at signalling.
  static void SetUpTestSuite() {
    ASSERT_TRUE(CVXStm::Init());
    ASSERT_TRUE(CVXStm::SetConfiguration("<VXSSip><Backend>null</Backend></VXSSip>"));
  }
  static void TearDownTestSuite() { CVXStm::Shutdown(); }

  // The peer answers INVITEs to the users in `answered` with 200 (and `extra` headers), stays
  // silent to re-INVITEs and REFERs, and answers anything else 200.
  void start(std::int32_t lines, const std::string& extra = "") {
    // The handler returns the text to send back, or nullopt for no answer. An INVITE whose To has
    // no tag opens a dialog and gets the 200 with SDP. An INVITE with a tag is a re-INVITE and
    // stays unanswered, as do REFER and ACK, so the phone's update or transfer is left waiting.
    peer_ = std::make_unique<RawSipPeer>(kPeerHost, [extra](SipMsg& request) -> std::optional<std::string> {
      auto command = Sptr<SipCommand>::cast(Sptr<SipMsg>(request.duplicate()));
      bool fresh = request.read<SipTo>()->getTag().empty();
      if (command->getType() == SIP_INVITE) return fresh ? std::optional(answerWithSdp(request, extra)) : std::nullopt;
      if (command->getType() == SIP_REFER || command->getType() == SIP_ACK) return std::nullopt;
      return responseText(request, 200, "OK");
    });
    UserAgentConfig config = phoneConfig();
    config.lines = lines;
    // The peer's address is given as the phone's service host, so the phone sends its requests
    // there.
    phone_ = std::make_unique<TestPhone>(config, peer_->address(), fastTimings(), kPhoneAddress, true);
    ASSERT_TRUE(phone_->start());
  }
  // On failure, every message the peer received is printed for diagnosis.
  void TearDown() override {
    if (HasFailure() && peer_) {
      for (const Received& r : peer_->received()) std::cerr << "peer got:\n" << r.text << "\n";
    }
  }

  void connect(std::int32_t line, const std::string& user) {
    ASSERT_TRUE(phone_->agent->Call(line, "sip:" + user + "@example.test", 0, MEDIATYPE_AUDIO));
    ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED, line, kDeadline));
  }
  // The INVITE the phone sent to `user`.
  Sptr<SipMsg> inviteTo(const std::string& user) {
    // The loop returns at the first INVITE whose Request-URI names the user, or null when there is
    // none.
    for (const Received& r : peer_->receivedStarting("INVITE sip:" + user + "@")) return r.msg;
    return nullptr;
  }
  // A request of the peer in the phone's call to `user`.
  std::string request(const std::string& user, const std::string& method, int cseq, const std::string& extra = "",
                      const std::string& body = "") {
    // Builds a request inside the phone's dialog with `user`. The From of the phone's INVITE, tag
    // included, becomes the To. From carries the peer's tag "peer1", and the encoded From and
    // Call-ID are spliced in whole. Callers must pass a CSeq that grows within the peer's own
    // numbering.
    Sptr<SipMsg> invite = inviteTo(user);
    std::string from = invite->get<SipFrom>()->encode().str();
    std::string to = "To:" + from.substr(from.find(':') + 1);
    // Each call increments sent_, so every request gets a new branch and starts a new transaction.
    return method + " sip:phone@" + kPhoneAddress + " SIP/2.0\r\nVia: SIP/2.0/UDP " + peer_->address() +
           ";branch=z9hG4bK" + method + std::to_string(++sent_) + "\r\nFrom: <sip:" + user +
           "@example.test>;tag=peer1\r\n" + to + invite->get<SipCallId>()->encode().str() + "CSeq: " +
           std::to_string(cseq) + " " + method + "\r\nContact: <sip:peer@" + peer_->address() + ">\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  void send(const std::string& text) { peer_->sendTo(kPhoneAddress, phone_->agent->LocalPort(0), text); }
  // The status lines the phone answered a method with.
  std::vector<std::string> answersTo(const std::string& method) {
    // Collects the status lines of the phone's responses whose CSeq method equals `method`, for
    // example "SIP/2.0 491 Request Pending".
    std::vector<std::string> lines;
    for (const Received& r : peer_->receivedStarting("SIP/2.0 ")) {
      if (r.msg && r.msg->read<SipCSeq>()->getMethod().str() == method) lines.push_back(r.text.substr(0, r.text.find('\r')));
    }
    return lines;
  }
  // The text of the phone's most recent error, or empty if it has reported none.
  std::string lastErrorText() {
    auto errors = phone_->notify.errors();
    return errors.empty() ? std::string() : errors.back().text;
  }
  // The code of the phone's most recent error, or 0 if it has reported none.
  std::int32_t lastErrorCode() {
    auto errors = phone_->notify.errors();
    return errors.empty() ? 0 : errors.back().code;
  }

  std::unique_ptr<RawSipPeer> peer_;
  std::unique_ptr<TestPhone> phone_;
  int sent_ = 0;
};

TEST_F(FeatureFaultTest, TheNumberOfLinesIsOneUnlessAskedAndAtMostEight) {
  // start() runs once per pair and replaces peer_ and phone_ each time. A request of 0 lines gives
  // 1, and 20 is capped at 8.
  for (auto [asked, lines] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{3, 3}, std::pair{8, 8}, std::pair{20, 8}}) {
    start(asked);
    EXPECT_EQ(phone_->agent->GetNumLines(), lines) << asked;
  }
  EXPECT_EQ(UserAgentConfig().lines, 1);
}

TEST_F(FeatureFaultTest, WhileOurReInviteIsPendingUpdateIsRefusedAndThePeersReInviteGets491) {
  start(1);
  connect(0, "bob");
  ASSERT_TRUE(phone_->agent->UpdateCall(0));
  // Two INVITEs have arrived: the call's first and the re-INVITE, which the peer never answers.
  ASSERT_TRUE(peer_->waitForCount("INVITE sip:", 2, kDeadline));
  EXPECT_FALSE(phone_->agent->UpdateCall(0));
  EXPECT_EQ(lastErrorCode(), ERROR_INVALIDCALLSTATE);
  // CSeq 7 lies in the peer's own numbering, so this is a new re-INVITE crossing the phone's
  // pending one.
  send(request("bob", "INVITE", 7, "Content-Type: application/sdp\r\n", kSdp));
  ASSERT_TRUE(waitFor([&] { return !answersTo("INVITE").empty(); }, kDeadline));
  EXPECT_EQ(answersTo("INVITE").front(), "SIP/2.0 491 Request Pending");
  // The phone's own re-INVITE never completes, so no update is reported.
  EXPECT_TRUE(phone_->notify.updates().empty());
}

TEST_F(FeatureFaultTest, ATransferWaitingForItsAnswerTakesNotifyAndByeWith200) {
  start(1);
  connect(0, "bob");
  ASSERT_TRUE(phone_->agent->BlindTransfer(0, "sip:carol@example.test"));
  ASSERT_TRUE(peer_->waitForCount("REFER sip:", 1, kDeadline));
  // NOTIFY takes CSeq 5 and BYE takes 6, rising in the peer's CSeq space while the REFER is still
  // unanswered.
  send(request("bob", "NOTIFY", 5, "Event: refer\r\nContent-Type: message/sipfrag\r\n", "SIP/2.0 100 Trying\r\n"));
  send(request("bob", "BYE", 6));
  ASSERT_TRUE(waitFor([&] { return answersTo("NOTIFY").size() == 1 && answersTo("BYE").size() == 1; }, kDeadline));
  EXPECT_EQ(answersTo("NOTIFY").front(), "SIP/2.0 200 OK");
  EXPECT_EQ(answersTo("BYE").front(), "SIP/2.0 200 OK");
  // The peer's BYE ended the call: the REFER's answer is no longer waited for.
  EXPECT_TRUE(waitFor([&] { return phone_->agent->DialogCount() == 0; }, kDeadline));
}

TEST_F(FeatureFaultTest, ALineOutsideTheRangeNeverReachesAnEndingCall) {
  start(2);
  connect(0, "bob");
  // The transfer leaves its dialog without a line until the peer answers the REFER (it never does).
  ASSERT_TRUE(phone_->agent->BlindTransfer(0, "sip:carol@example.test"));
  // The line is already free, yet the transferred dialog remains and is counted.
  ASSERT_EQ(phone_->agent->DialogCount(), 1u);
  std::string invalidLine = LocaleString(83);
  // -1 is below the range, 2 is one past this phone's two lines, and 9 is past the eight-line
  // maximum.
  for (std::int32_t line : {-1, 2, 9}) {
    // Each call must fail with ERROR_INVALIDLINENO and the localised text in `invalidLine`.
    tMediaMode mode = MEDIAMODE_NONE;
    EXPECT_FALSE(phone_->agent->GetMediaMode(line, MEDIATYPE_AUDIO, &mode)) << line;
    EXPECT_EQ(lastErrorCode(), ERROR_INVALIDLINENO) << line;
    EXPECT_EQ(lastErrorText(), invalidLine) << line;
    EXPECT_FALSE(phone_->agent->UpdateCall(line)) << line;
    EXPECT_EQ(lastErrorText(), invalidLine) << line;
    EXPECT_FALSE(phone_->agent->Drop(line, 0, "")) << line;
    EXPECT_EQ(lastErrorText(), invalidLine) << line;
  }
  EXPECT_FALSE(phone_->agent->Transfer(-1, 0));
  EXPECT_EQ(lastErrorText(), LocaleString(84)) << "the first line has no call";
}

TEST_F(FeatureFaultTest, AttendedTransferNamesTheConsultationCallAndOnlyTheTransferredLineEnds) {
  // The extra header makes the peer's 200 answers announce Replaces support.
  start(2, "Supported: replaces\r\n");
  connect(0, "alice");
  connect(1, "bob");
  ASSERT_TRUE(phone_->agent->Transfer(0, 1));
  ASSERT_TRUE(peer_->waitForCount("REFER sip:", 1, kDeadline));
  Sptr<SipMsg> refer = peer_->receivedStarting("REFER sip:").front().msg;
  Sptr<SipMsg> consultation = inviteTo("bob");
  EXPECT_EQ(refer->read<SipCallId>()->getCallIdData(), inviteTo("alice")->read<SipCallId>()->getCallIdData());
  Data replaces = refer->read<SipReferTo>()->getReplaces();
  // The Replaces names the consultation dialog: its Call-ID, the peer's "peer1" as to-tag and the
  // phone's own tag as from-tag.
  std::string expected = consultation->read<SipCallId>()->getCallIdData().str() + ";to-tag=peer1;from-tag=" +
                         consultation->read<SipFrom>()->getTag().str();
  EXPECT_EQ(replaces.str(), expected);
  EXPECT_EQ(phone_->agent->CallState(0), CALLSTATE_CONNECTED) << "the call follows the transfer through NOTIFY";
  send(request("alice", "NOTIFY", 5, "Event: refer\r\nContent-Type: message/sipfrag\r\n", "SIP/2.0 200 OK\r\n"));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_IDLE, 0, kDeadline));
  ASSERT_TRUE(peer_->waitForCount("BYE sip:", 1, kDeadline));
  // The consultation party, replaced, hangs up: its line shows the end of its own call.
  send(request("bob", "BYE", 6));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_DISCONNECTED, 1, kDeadline));
  EXPECT_EQ(phone_->agent->CallState(0), CALLSTATE_IDLE);
  EXPECT_EQ(phone_->agent->DisconnectReason(1), "Call cleared by remote party");
}

TEST_F(FeatureFaultTest, AttendedTransferToAPeerWithoutReplacesFallsBackToABlindTransfer) {
  // The peer's answers carry no Supported: replaces, so the phone cannot name the consultation
  // dialog.
  start(2);
  connect(0, "alice");
  connect(1, "bob");
  ASSERT_TRUE(phone_->agent->Transfer(0, 1));
  ASSERT_TRUE(peer_->waitForCount("REFER sip:", 1, kDeadline));
  ASSERT_TRUE(peer_->waitForCount("BYE sip:", 1, kDeadline));
  Sptr<SipMsg> refer = peer_->receivedStarting("REFER sip:").front().msg;
  // The Refer-To holds bob's plain URI and no Replaces.
  EXPECT_TRUE(refer->read<SipReferTo>()->getReplaces().empty());
  EXPECT_NE(refer->read<SipReferTo>()->encode().str().find("sip:bob@example.test"), std::string::npos);
  Sptr<SipMsg> bye = peer_->receivedStarting("BYE sip:").front().msg;
  EXPECT_EQ(bye->read<SipCallId>()->getCallIdData(), inviteTo("bob")->read<SipCallId>()->getCallIdData())
      << "the consultation call ends first, so its party is free for the transferee";
  EXPECT_EQ(phone_->agent->CallState(0), CALLSTATE_IDLE);
  EXPECT_EQ(phone_->agent->CallState(1), CALLSTATE_IDLE);
}

TEST_F(FeatureFaultTest, AnInviteThatReplacesACallTakesItsLineAtOnce) {
  start(1);
  connect(0, "bob");
  // The phone sent this INVITE, so its From tag is the phone's, and "peer1" is the peer's tag.
  Sptr<SipMsg> replaced = inviteTo("bob");
  // To-tag names our side of the replaced call, from-tag its peer.
  std::string replaces = "Replaces: " + replaced->read<SipCallId>()->getCallIdData().str() + ";to-tag=" +
                         replaced->read<SipFrom>()->getTag().str() + ";from-tag=peer1\r\n";
  std::string invite = "INVITE sip:phone@" + std::string(kPhoneAddress) + " SIP/2.0\r\nVia: SIP/2.0/UDP " +
                       peer_->address() + ";branch=z9hG4bKreplacing\r\nFrom: \"Dave\" <sip:dave@example.test>;tag=d1\r\n" +
                       "To: <sip:phone@example.test>\r\nCall-ID: replacing@127.0.0.4\r\nCSeq: 1 INVITE\r\nContact: <sip:dave@" +
                       peer_->address() + ">\r\n" + replaces + "Content-Type: application/sdp\r\nContent-Length: " +
                       std::to_string(std::string(kSdp).size()) + "\r\n\r\n" + kSdp;
  send(invite);
  ASSERT_TRUE(waitFor([&] { return !answersTo("INVITE").empty(); }, kDeadline));
  // A single answer, a 200, with no provisional ringing before it.
  EXPECT_EQ(answersTo("INVITE"), std::vector<std::string>{"SIP/2.0 200 OK"}) << "answered at once, no ringing";
  ASSERT_TRUE(peer_->waitForCount("BYE sip:", 1, kDeadline)) << "the replaced call hangs up";
  EXPECT_EQ(peer_->receivedStarting("BYE sip:").front().msg->read<SipCallId>()->getCallIdData(),
            replaced->read<SipCallId>()->getCallIdData());
  EXPECT_EQ(phone_->agent->CallState(0), CALLSTATE_CONNECTED);
  // The list holds only the states of the outgoing call. The replacing call took the line without
  // reporting any further state, not even offering.
  EXPECT_EQ(phone_->notify.callStates(), (std::vector<tCallStates>{CALLSTATE_PROCEEDING, CALLSTATE_CONNECTED}));
  auto callers = phone_->notify.callerUrls();
  ASSERT_FALSE(callers.empty());
  EXPECT_EQ(callers.back(), (std::pair<std::int32_t, std::string>{0, "sip:dave@example.test"}));
}

}  // namespace
}  // namespace vx::test
