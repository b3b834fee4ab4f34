// The presence and message-waiting dialogs' state tables, against a context that records what
// they send and arm.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "sip/header/SipAuthHeaders.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "tests/ua/support/RecordingNotify.hpp"
#include "ua/subscription/CVXSipMessagesWaitingDialog.hpp"
#include "ua/subscription/CVXSipPresenceDialog.hpp"

namespace vx {
namespace {

// The timer key given to every dialog. The tests look up this key in the context's armed map.
constexpr std::uint32_t kKey = 7;
// A Digest challenge for 401 responses, passed as one extra header line.
const std::string kChallenge = "WWW-Authenticate: Digest realm=\"example.test\", nonce=\"abc\"\r\n";

// Implements SubscriptionContext by recording what the dialogs do. Each sent request is appended,
// armTimer stores the delay for a key and replaces any earlier one, and cancelTimer erases the
// key. The armed map therefore holds only pending timers.
class RecordingContext : public SubscriptionContext {
 public:
  RecordingContext() {
    account_.exists = true;
    account_.url = makeSptr<SipUrl>(std::string("sip:alice@example.test"));
    account_.publicAddress = HostAddress(Data("127.0.0.2"), 5070);
    account_.user = "alice";
    account_.password = "secret";
    // The two delays differ, so an armed 1500 shows a retry and 4500 a message-waiting refresh.
    timings_.retry = std::chrono::milliseconds(1500);
    timings_.messagesWaitingRefresh = std::chrono::milliseconds(4500);
  }

  std::vector<Sptr<SipMsg>> requests;
  std::map<std::uint32_t, std::uint32_t> armed;  // by key: the delay of the timer still armed
  test::RecordingNotify recorded;

  void sendRequest(int, const Sptr<SipMsg>& request) override { requests.push_back(request); }
  // Responses the dialogs send are dropped; the tests check only requests and timers.
  void sendResponse(int, const Sptr<SipMsg>&) override {}
  void armTimer(std::uint32_t key, std::uint32_t ms) override { armed[key] = ms; }
  void cancelTimer(std::uint32_t key) override { armed.erase(key); }
  IVXSIPNotify& notify() override { return recorded; }
  // Any index other than 0 gives nullptr, so the dialogs here are subscribed with account 0.
  const SipAccount* account(int index) override { return index == 0 ? &account_ : nullptr; }
  const subscription::Timings& timings() override { return timings_; }
  bool fromServiceHost(const SipMsg&) override { return false; }

 private:
  SipAccount account_;
  subscription::Timings timings_;
};

// Answers the given request with reason "x" and the extra header lines, decoded like a received
// response.
Sptr<StatusMsg> answer(const Sptr<SipMsg>& request, int code, const std::string& extra = "") {
  return Sptr<StatusMsg>::cast(SipMsg::decode(Data(test::responseText(*request, code, "x", extra))));
}

// A NOTIFY in the dialog of the SUBSCRIBE, from the peer whose tag its answer gave.
Sptr<SipCommand> notifyOf(const Sptr<SipMsg>& subscribe, const char* event, const std::string& state) {
  // The To tag is the SUBSCRIBE's From tag and the Call-ID is the same, so the dialog takes the
  // NOTIFY as its own. The CSeq is always 1.
  std::string text = "NOTIFY sip:alice@127.0.0.2:5070 SIP/2.0\r\n"
                     "Via: SIP/2.0/UDP 127.0.0.9:5060;branch=z9hG4bKpeer\r\n"
                     "From: <sip:bob@example.test>;tag=peer1\r\n"
                     "To: <sip:alice@example.test>;tag=" +
                     subscribe->get<SipFrom>()->getTag().str() + "\r\n" +
                     "Call-ID: " + subscribe->get<SipCallId>()->getCallIdData().str() + "\r\n" +
                     "CSeq: 1 NOTIFY\r\nEvent: " + event + "\r\nSubscription-State: " + state +
                     "\r\nContent-Length: 0\r\n\r\n";
  return Sptr<SipCommand>::cast(SipMsg::decode(Data(text)));
}

// last() is the most recent request, and respond() answers it. subscribed() brings the dialog to
// an accepted subscription with a 100 s expiry and fails the test otherwise.
struct PresenceFixture {
  RecordingContext context;
  CVXSipPresenceDialog dialog{context, 3, kKey};
  Sptr<SipMsg> last() const { return context.requests.back(); }
  bool respond(int code, const std::string& extra = "") { return dialog.onResponse(*answer(last(), code, extra)); }
  void subscribed() {
    dialog.subscribe(0, SipUrl(std::string("sip:bob@example.test")));
    ASSERT_TRUE(respond(200, "Expires: 100\r\n"));
    ASSERT_EQ(dialog.subscribed(), true);
  }
};

// A 200 with Expires 100 arms a refresh at nine tenths of the expiry. A 500 to that refresh drops
// subscribed, keeps the dialog active and arms the 1500 ms retry.
TEST(PresenceDialog, AcceptedRefreshesAtNineTenthsAndAFailureRetries) {
  PresenceFixture f;
  f.dialog.subscribe(0, SipUrl(std::string("sip:bob@example.test")));
  EXPECT_TRUE(f.dialog.active());
  ASSERT_TRUE(f.respond(200, "Expires: 100\r\n"));
  EXPECT_TRUE(f.dialog.subscribed());
  // 100 s is 100000 ms, and nine tenths of that is 90000 ms.
  EXPECT_EQ(f.context.armed[kKey], 90000u);
  // The subscription is accepted but no NOTIFY has come yet, so the state is still OFFLINE.
  EXPECT_EQ(f.dialog.state(), PRESENCESTATE_OFFLINE);

  f.dialog.onTimeOut();  // the refresh
  ASSERT_EQ(f.context.requests.size(), 2u);
  // The refresh is sent without an Expires header.
  EXPECT_EQ(f.last()->count<SipExpires>(), 0);
  ASSERT_TRUE(f.respond(500));
  EXPECT_FALSE(f.dialog.subscribed());
  EXPECT_TRUE(f.dialog.active());
  EXPECT_EQ(f.context.armed[kKey], 1500u);
  EXPECT_TRUE(f.last()->get<SipTo>()->getTag().empty()) << "a retry starts a new dialog";
}

// The first 401 is answered with Authorization, giving 2 requests. The 401 to that retry is not
// answered, and the 1500 ms retry is armed instead. The timeout then sends a new SUBSCRIBE, whose
// 401 is answered again, giving 4 requests.
TEST(PresenceDialog, OneChallengeIsAnsweredPerSubscribe) {
  PresenceFixture f;
  f.dialog.subscribe(0, SipUrl(std::string("sip:bob@example.test")));
  ASSERT_TRUE(f.respond(401, kChallenge));
  ASSERT_EQ(f.context.requests.size(), 2u);
  EXPECT_EQ(f.last()->count<SipAuthorization>(), 1);
  ASSERT_TRUE(f.respond(401, kChallenge));
  EXPECT_EQ(f.context.requests.size(), 2u);
  EXPECT_EQ(f.context.armed[kKey], 1500u) << "refused: tried again later";
  f.dialog.onTimeOut();
  ASSERT_EQ(f.context.requests.size(), 3u);
  ASSERT_TRUE(f.respond(401, kChallenge));
  EXPECT_EQ(f.context.requests.size(), 4u) << "the retry may answer a challenge again";
}

// A termination with reason=timeout leaves the dialog active with a retry armed. With
// reason=rejected it ends and no timer remains.
TEST(PresenceDialog, TheEndOfASubscriptionDecidesWhetherToAskAgain) {
  struct Case {
    const char* state;
    bool active;
  };
  for (const Case& c : {Case{"terminated;reason=timeout", true}, Case{"terminated;reason=rejected", false}}) {
    PresenceFixture f;
    f.subscribed();
    ASSERT_TRUE(f.dialog.onNotify(*notifyOf(f.last(), "presence", c.state))) << c.state;
    EXPECT_FALSE(f.dialog.subscribed()) << c.state;
    EXPECT_EQ(f.dialog.active(), c.active) << c.state;
    EXPECT_EQ(f.context.armed.count(kKey), c.active ? 1u : 0u) << c.state;
  }
}

// After a rejection, a later termination with another reason must neither reactivate the dialog
// nor arm a timer.
TEST(PresenceDialog, ARefusedWatchStaysEndedWhateverTheServerSendsAfter) {
  PresenceFixture f;
  f.subscribed();
  ASSERT_TRUE(f.dialog.onNotify(*notifyOf(f.last(), "presence", "terminated;reason=rejected")));
  ASSERT_TRUE(f.dialog.onNotify(*notifyOf(f.last(), "presence", "terminated;reason=deactivated")));
  EXPECT_FALSE(f.dialog.active());
  EXPECT_EQ(f.context.armed.count(kKey), 0u);
}

// unsubscribe sends a SUBSCRIBE with expiry 0 and makes the dialog inactive at once. Neither the
// NOTIFY that follows nor the 200 may revive it.
TEST(PresenceDialog, AnUnsubscribedDialogAsksNothingMore) {
  PresenceFixture f;
  f.subscribed();
  f.dialog.unsubscribe();
  ASSERT_EQ(f.context.requests.size(), 2u);
  EXPECT_EQ(test::expiresOf(*f.last()), 0u);
  EXPECT_FALSE(f.dialog.active());
  // The server ends the subscription it was asked to end, then answers.
  ASSERT_TRUE(f.dialog.onNotify(*notifyOf(f.last(), "presence", "terminated;reason=timeout")));
  ASSERT_TRUE(f.respond(200, "Expires: 0\r\n"));
  EXPECT_FALSE(f.dialog.active());
  EXPECT_FALSE(f.dialog.subscribed());
  EXPECT_EQ(f.context.armed.count(kKey), 0u);
  // A stray timeout after the end must send nothing, so the count stays at 2.
  f.dialog.onTimeOut();
  EXPECT_EQ(f.context.requests.size(), 2u);
}

// The message-waiting dialog takes no index argument. subscribe() asks for the voicemail URI on
// behalf of alice and fails the test if that is refused.
struct WaitingFixture {
  RecordingContext context;
  CVXSipMessagesWaitingDialog dialog{context, kKey};
  Sptr<SipMsg> last() const { return context.requests.back(); }
  bool respond(int code, const std::string& extra = "") { return dialog.onResponse(*answer(last(), code, extra)); }
  void subscribe() { ASSERT_TRUE(dialog.subscribe("sip:voicemail@example.test", "sip:alice@example.test")); }
};

// Subscribing arms the 1500 ms retry, and its timeout resends the SUBSCRIBE. A 200 moves to
// Subscribed with the 4500 ms refresh. A terminating NOTIFY returns to Subscribing with the retry
// armed again.
TEST(MessagesWaitingDialog, EachStateArmsItsOwnTimer) {
  WaitingFixture f;
  f.subscribe();
  EXPECT_EQ(f.dialog.state(), CVXSipMessagesWaitingDialog::Subscribing);
  EXPECT_EQ(f.context.armed[kKey], 1500u);
  f.dialog.onTimeOut();  // no answer yet: a new SUBSCRIBE
  EXPECT_EQ(f.context.requests.size(), 2u);
  ASSERT_TRUE(f.respond(200));
  EXPECT_EQ(f.dialog.state(), CVXSipMessagesWaitingDialog::Subscribed);
  EXPECT_EQ(f.context.armed[kKey], 4500u);
  f.dialog.onTimeOut();  // the refresh
  ASSERT_EQ(f.context.requests.size(), 3u);
  // The refresh stays in the accepted dialog: its Call-ID is that of requests[1], the SUBSCRIBE
  // the 200 answered.
  EXPECT_EQ(f.last()->get<SipCallId>()->getCallIdData(), f.context.requests[1]->get<SipCallId>()->getCallIdData());
  ASSERT_TRUE(f.dialog.onNotify(*notifyOf(f.last(), "message-summary", "terminated")));
  EXPECT_EQ(f.dialog.state(), CVXSipMessagesWaitingDialog::Subscribing);
  EXPECT_EQ(f.context.armed[kKey], 1500u);
}

// Unsubscribing cancels the timer. The first 407 is answered with Proxy-Authorization and keeps
// expiry 0, and the second 407 ends the dialog in Unsubscribed.
TEST(MessagesWaitingDialog, AnUnsubscriptionRefusedAfterItsAnswerEnds) {
  WaitingFixture f;
  f.subscribe();
  ASSERT_TRUE(f.respond(200));
  f.dialog.unsubscribe();
  EXPECT_EQ(f.dialog.state(), CVXSipMessagesWaitingDialog::Unsubscribing);
  EXPECT_EQ(f.context.armed.count(kKey), 0u);
  ASSERT_TRUE(f.respond(407, "Proxy-Authenticate: Digest realm=\"p\", nonce=\"n\"\r\n"));
  EXPECT_EQ(f.dialog.state(), CVXSipMessagesWaitingDialog::Unsubscribing);
  EXPECT_EQ(f.last()->count<SipProxyAuthorization>(), 1);
  EXPECT_EQ(test::expiresOf(*f.last()), 0u);
  ASSERT_TRUE(f.respond(407, "Proxy-Authenticate: Digest realm=\"p\", nonce=\"n\"\r\n"));
  EXPECT_EQ(f.dialog.state(), CVXSipMessagesWaitingDialog::Unsubscribed);
}

// A Basic challenge cannot be answered, so no request is sent and the unsubscription simply ends.
TEST(MessagesWaitingDialog, AnUnsubscriptionWhoseChallengeCannotBeAnsweredEnds) {
  WaitingFixture f;
  f.subscribe();
  ASSERT_TRUE(f.respond(200));
  f.dialog.unsubscribe();
  const std::size_t sent = f.context.requests.size();
  ASSERT_TRUE(f.respond(407, "Proxy-Authenticate: Basic realm=\"p\"\r\n"));
  EXPECT_EQ(f.context.requests.size(), sent) << "nothing to answer with";
  EXPECT_EQ(f.dialog.state(), CVXSipMessagesWaitingDialog::Unsubscribed);
}

// A 408 to the SUBSCRIBE ends the dialog. A 200 to that same request arriving later is consumed
// (onResponse returns true) but leaves the state and arms no timer.
TEST(MessagesWaitingDialog, ALateAcceptanceDoesNotReviveAnEndedSubscription) {
  WaitingFixture f;
  f.subscribe();
  Sptr<SipMsg> sent = f.last();
  ASSERT_TRUE(f.respond(408));
  EXPECT_EQ(f.dialog.state(), CVXSipMessagesWaitingDialog::Unsubscribed);
  EXPECT_TRUE(f.dialog.onResponse(*answer(sent, 200)));
  EXPECT_EQ(f.dialog.state(), CVXSipMessagesWaitingDialog::Unsubscribed);
  EXPECT_EQ(f.context.armed.count(kKey), 0u);
}

}  // namespace
}  // namespace vx
