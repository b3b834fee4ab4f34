// The REGISTER of an account and what its answers mean, without a network.
#include <gtest/gtest.h>

#include "sip/header/SipAuthHeaders.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipVia.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "ua/registration/SipRegistration.hpp"

namespace vx {
namespace {

// The account index is left unset here; each test gives it to the SipRegistration constructor.
RegistrationSettings settings(std::uint32_t interval = 3600) {
  RegistrationSettings s;
  s.account.url = makeSptr<SipUrl>(std::string("sip:alice@example.test"));
  s.account.publicAddress = HostAddress(Data("127.0.0.2"), 5070);
  s.interval = interval;
  s.account.userAgent = "phone";
  s.account.user = "alice";
  s.account.password = "secret";
  return s;
}

Sptr<StatusMsg> answer(SipMsg& request, int code, const std::string& reason, const std::string& extra = "") {
  return Sptr<StatusMsg>::cast(SipMsg::decode(Data(test::responseText(request, code, reason, extra))));
}

TEST(SipRegistration, RebuildsKeepTheCallIdAndLetTheCSeqGrowWithANewFromTag) {
  SipRegistration registration(1, settings());
  // build(true) asks for the interval from settings; build(false) asks for removal with Expires 0.
  Sptr<RegisterMsg> first = registration.build(true);
  Data callId = first->get<SipCallId>()->getCallIdData();
  Data tag = first->get<SipFrom>()->getTag();
  int cseq = first->get<SipCSeq>()->getCSeq().toInt();
  EXPECT_EQ(first->getAccountIndex(), 1);
  EXPECT_EQ(first->get<SipExpires>()->getDelta(), "3600");
  // The request URI is the account URL's domain without its user, while the Contact puts that user
  // at the public address.
  EXPECT_EQ(first->getRequestUri()->encode(), "sip:example.test");
  EXPECT_EQ(first->get<SipContact>()->getUrl()->encode(), "sip:alice@127.0.0.2:5070");
  EXPECT_TRUE(first->get<SipVia>()->hasRport());

  // A rebuild stays in the same Call-ID with the next CSeq, but its From tag is new each time.
  Sptr<RegisterMsg> second = registration.build(false);
  EXPECT_EQ(second->get<SipCallId>()->getCallIdData(), callId);
  EXPECT_EQ(second->get<SipCSeq>()->getCSeq().toInt(), cseq + 1);
  EXPECT_NE(second->get<SipFrom>()->getTag(), tag);
  EXPECT_EQ(second->get<SipExpires>()->getDelta(), "0");
}

TEST(SipRegistration, TheTransportShowsInTheViaContactAndRequestUri) {
  struct Case {
    SipTransport transport;
    const char* via;
    const char* requestUri;
    const char* contact;
  };
  // UDP adds no parameter, TCP adds transport=tcp to the request URI and the Contact, and TLS
  // switches both to the sips scheme with no parameter.
  const Case cases[] = {
      {SipTransport::kUdp, "UDP", "sip:example.test", "sip:alice@127.0.0.2:5070"},
      {SipTransport::kTcp, "TCP", "sip:example.test;transport=tcp", "sip:alice@127.0.0.2:5070;transport=tcp"},
      {SipTransport::kTls, "TLS", "sips:example.test", "sips:alice@127.0.0.2:5070"},
  };
  for (const Case& c : cases) {
    RegistrationSettings given = settings();
    given.account.transport = c.transport;
    SipRegistration registration(0, given);
    // The refresh and the removal are built the same way as the first.
    for (bool registering : {true, false}) {
      Sptr<RegisterMsg> request = registration.build(registering);
      EXPECT_EQ(request->get<SipVia>()->getTransport(), c.via);
      EXPECT_EQ(request->getRequestUri()->encode(), c.requestUri);
      EXPECT_EQ(request->get<SipContact>()->getUrl()->encode(), c.contact);
      // The address of record keeps its own scheme.
      EXPECT_EQ(request->get<SipTo>()->getUrl()->encode(), "sip:alice@example.test");
      // What goes on the wire reads back the same.
      Sptr<SipMsg> back = SipMsg::decode(request->encode());
      ASSERT_TRUE(back);
      EXPECT_EQ(back->get<SipVia>()->getTransport(), c.via);
      EXPECT_EQ(back->get<SipContact>()->getUrl()->encode(), c.contact);
    }
  }
}

TEST(SipRegistration, GrantedTimeAndRefreshDelay) {
  struct Case {
    const char* what;
    std::string headers;
    std::uint32_t granted;
    std::uint32_t refresh;
  };
  // Our own binding's expires, found by the Contact at our public address, wins over the Expires
  // header, and other bindings are ignored. With neither, or with a date in Expires, the 3600 s
  // asked for counts. The refresh comes at 90% of the grant: 600 gives 540, 120 gives 108, 60
  // gives 54. For 1 s, 90% is below a second, and the refresh still waits 1 s.
  const Case cases[] = {
      {"Expires header", "Expires: 600\r\n", 600, 540},
      {"our Contact's expires", "Contact: <sip:alice@127.0.0.2:5070>;expires=120\r\n", 120, 108},
      {"neither", "", 3600, 3240},
      {"our binding among others, listed after them",
       "Contact: <sip:alice@10.0.0.9:5060>;expires=3000\r\nContact: <sip:alice@127.0.0.2:5070>;expires=60\r\n"
       "Expires: 900\r\n",
       60, 54},
      {"other bindings only: the Expires header", "Contact: <sip:alice@10.0.0.9:5060>;expires=3000\r\nExpires: 900\r\n",
       900, 810},
      {"a grant of one second still waits a second", "Contact: <sip:alice@127.0.0.2:5070>;expires=1\r\n", 1, 1},
      {"a date is no number of seconds", "Expires: Thu, 01 Dec 1994 16:00:00 GMT\r\n", 3600, 3240},
  };
  for (const Case& c : cases) {
    SipRegistration registration(0, settings());
    Sptr<RegisterMsg> request = registration.build(true);
    Sptr<StatusMsg> ok = answer(*request, 200, "OK", c.headers);
    EXPECT_EQ(registration.grantedSeconds(*ok), c.granted) << c.what;
    // The second argument is false for a REGISTER that adds a binding; the removal tests pass
    // true.
    SipRegistration::Action action = registration.onFinalResponse(*ok, false);
    EXPECT_EQ(action.kind, SipRegistration::Action::kRegistered) << c.what;
    EXPECT_EQ(action.refreshSeconds, c.refresh) << c.what;
  }
}

// With NAT active and portRefreshMethod 0, the refresh comes no later than the keep-alive: a 3600
// s grant gives 30 s, but a 20 s grant gives its own 90%, 18 s, which is shorter.
TEST(SipRegistration, BehindNatTheRefreshKeepsTheBindingOpen) {
  RegistrationSettings s = settings();
  s.portRefreshMethod = 0;
  s.natActive = true;
  s.keepAliveSeconds = 30;
  SipRegistration registration(0, s);
  EXPECT_EQ(registration.refreshSeconds(3600), 30u);
  EXPECT_EQ(registration.refreshSeconds(20), 18u);
}

TEST(SipRegistration, OneChallengeIsAnsweredPerBuild) {
  SipRegistration registration(0, settings());
  Sptr<RegisterMsg> sent = registration.build(true);
  const std::string challenge = "WWW-Authenticate: Digest realm=\"example.test\", nonce=\"abc\", qop=\"auth\"\r\n";

  SipRegistration::Action action = registration.onFinalResponse(*answer(*sent, 401, "Unauthorized", challenge), false);
  ASSERT_EQ(action.kind, SipRegistration::Action::kSend);
  // The answer to a challenge is a new request object with the next CSeq, a new Via branch and one
  // Authorization for the account's user.
  Sptr<RegisterMsg> resent = registration.request();
  EXPECT_NE(resent.get(), sent.get()) << "the request as sent stays with its transaction";
  EXPECT_EQ(resent->get<SipCSeq>()->getCSeq().toInt(), sent->get<SipCSeq>()->getCSeq().toInt() + 1);
  EXPECT_NE(resent->get<SipVia>()->getBranch(), sent->get<SipVia>()->getBranch());
  ASSERT_EQ(resent->count<SipAuthorization>(), 1);
  EXPECT_EQ(resent->get<SipAuthorization>()->getParam("username"), "alice");
  // matches refuses answers to the first transaction once the resent request is current.
  EXPECT_FALSE(registration.matches(*answer(*sent, 401, "Unauthorized", challenge)))
      << "a late answer to the first transaction is not the answer to the second";

  // A second challenge to the same build is not answered; the failure keeps the code and the
  // reason phrase.
  action = registration.onFinalResponse(*answer(*resent, 401, "Unauthorized", challenge), false);
  EXPECT_EQ(action.kind, SipRegistration::Action::kFailed);
  EXPECT_EQ(action.code, 401);
  EXPECT_EQ(action.reason, "Unauthorized");

  // The next attempt is a new build: it may answer a challenge again.
  Sptr<RegisterMsg> retry = registration.build(true);
  action = registration.onFinalResponse(*answer(*retry, 407, "Proxy Authentication Required",
                                                "Proxy-Authenticate: Digest realm=\"p\", nonce=\"n\"\r\n"),
                                        false);
  EXPECT_EQ(action.kind, SipRegistration::Action::kSend);
  EXPECT_EQ(registration.request()->count<SipProxyAuthorization>(), 1);
}

// A 423 gets one resend in the same Call-ID with the registrar's Min-Expires; a second 423 fails,
// and the raised interval stays for later builds.
TEST(SipRegistration, IntervalTooBriefIsRetriedOnceWithTheRegistrarsMinimum) {
  SipRegistration registration(0, settings(60));
  Sptr<RegisterMsg> sent = registration.build(true);
  SipRegistration::Action action =
      registration.onFinalResponse(*answer(*sent, 423, "Interval Too Brief", "Min-Expires: 300\r\n"), false);
  ASSERT_EQ(action.kind, SipRegistration::Action::kSend);
  EXPECT_EQ(registration.request()->get<SipExpires>()->getDelta(), "300");
  EXPECT_EQ(registration.request()->get<SipCallId>()->getCallIdData(), sent->get<SipCallId>()->getCallIdData());

  action = registration.onFinalResponse(
      *answer(*registration.request(), 423, "Interval Too Brief", "Min-Expires: 900\r\n"), false);
  EXPECT_EQ(action.kind, SipRegistration::Action::kFailed) << "one retry only";
  EXPECT_EQ(action.code, 423);

  // Refreshes keep the interval the registrar asked for.
  EXPECT_EQ(registration.build(true)->get<SipExpires>()->getDelta(), "300");
}

// For a removal, every final code tried here, whether success or error, ends with kUnregistered.
TEST(SipRegistration, AnUnregistrationEndsWithAnyFinalAnswer) {
  for (int code : {200, 403, 408, 500}) {
    SipRegistration registration(0, settings());
    Sptr<RegisterMsg> sent = registration.build(false);
    EXPECT_EQ(registration.onFinalResponse(*answer(*sent, code, "x"), true).kind,
              SipRegistration::Action::kUnregistered)
        << code;
  }
  SipRegistration registration(0, settings());
  Sptr<RegisterMsg> sent = registration.build(false);
  // A provisional 180 leads to no action, and a challenge to a removal is answered with a request
  // that still asks for Expires 0.
  EXPECT_EQ(registration.onFinalResponse(*answer(*sent, 180, "Ringing"), true).kind, SipRegistration::Action::kNone);
  auto action = registration.onFinalResponse(
      *answer(*sent, 401, "Unauthorized", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"), true);
  EXPECT_EQ(action.kind, SipRegistration::Action::kSend);
  EXPECT_EQ(registration.request()->get<SipExpires>()->getDelta(), "0");
}

TEST(SipRegistration, CombinedState) {
  struct Case {
    RegistrationAccountState s0;
    bool has1;
    RegistrationAccountState s1;
    RegistrationAccountState combined;
  };
  // In these rows, the first state counts alone when there is no second. Two equal states give
  // that state, and two different states give kRegistrationRegistering.
  const Case cases[] = {
      {kRegistrationNone, false, kRegistrationRegistered, kRegistrationNone},
      {kRegistrationNone, true, kRegistrationNone, kRegistrationNone},
      {kRegistrationRegistered, false, kRegistrationNone, kRegistrationRegistered},
      {kRegistrationRegistered, true, kRegistrationRegistered, kRegistrationRegistered},
      {kRegistrationFailed, true, kRegistrationFailed, kRegistrationFailed},
      {kRegistrationRegistered, true, kRegistrationFailed, kRegistrationRegistering},
      {kRegistrationNone, true, kRegistrationRegistered, kRegistrationRegistering},
      {kRegistrationRegistering, false, kRegistrationNone, kRegistrationRegistering},
  };
  for (const Case& c : cases) {
    // The three inputs go into the failure message, so a failing row can be told apart.
    EXPECT_EQ(combinedRegistrationState(c.s0, c.has1, c.s1), c.combined) << c.s0 << " " << c.has1 << " " << c.s1;
  }
}

}  // namespace
}  // namespace vx
