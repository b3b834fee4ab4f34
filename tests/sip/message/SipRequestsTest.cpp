// The request classes: what new requests start with, the requests derived inside a dialog, and
// ACK and CANCEL from an INVITE, checked against the construction rules of RFC 3261 sections
// 12, 13 and 17.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <typeinfo>

#include "sip/header/SipHeaderCatalogue.hpp"
#include "sip/message/AckMsg.hpp"
#include "sip/message/ByeMsg.hpp"
#include "sip/message/CancelMsg.hpp"
#include "sip/message/InfoMsg.hpp"
#include "sip/message/InviteMsg.hpp"
#include "sip/message/MessageMsg.hpp"
#include "sip/message/NotifyMsg.hpp"
#include "sip/message/OptionsMsg.hpp"
#include "sip/message/PingMsg.hpp"
#include "sip/message/ReferMsg.hpp"
#include "sip/message/RegisterMsg.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "sip/message/SubscribeMsg.hpp"
#include "sip/message/UnknownExtensionMsg.hpp"
#include "sip/url/SipUrl.hpp"
#include "tests/sip/SipTestSupport.hpp"
#include "tests/sip/message/MessageFixtures.hpp"

namespace vx {
namespace {

using test::chainText;
using test::decodeAs;
using test::fixtureAs;
using test::fixtureText;

// A missing request URI yields "(none)", so the expectation fails as a text mismatch instead of
// dereferencing null.
std::string uriOf(const SipCommand& request) {
  return request.getRequestUri() ? request.getRequestUri()->encode().str() : "(none)";
}

// The Route set as "url|url|...".
std::string routes(SipMsg& msg) {
  std::string out;
  for (int i = 0; i < msg.count<SipRoute>(); ++i) {
    if (i) out += "|";
    // Routes are read in chain order, so the joined text also checks their order.
    out += msg.get<SipRoute>(i)->getUrl()->encode().str();
  }
  return out;
}

// Compares the whole encoded line, including its header name and CRLF.
std::string cseqOf(SipMsg& msg) { return msg.get<SipCSeq>()->encode().str(); }

template <typename Request>
Sptr<SipCommand> inDialogOf(SipMsg& msg) {
  // Wrapped in a plain function so that case tables can store each request class as a function
  // pointer.
  return makeSptr<Request>(SipCommand::InDialog{}, msg);
}

// The dialog of the fixtures: Alice's INVITE through two record-routing proxies to Bob.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixtures are reloaded for every test, so changes such as setAccountIndex or edited text do
    // not carry into the next test.
    invite = fixtureAs<SipCommand>("dialog_invite.sip");
    ok = fixtureAs<StatusMsg>("dialog_200.sip");
    busy = fixtureAs<StatusMsg>("dialog_486.sip");
    ASSERT_TRUE(invite && ok && busy);
  }

  // The 200 with its text changed, e.g. another code or a proxy without lr.
  Sptr<StatusMsg> okWith(const std::string& from, const std::string& to) {
    std::string text = fixtureText("dialog_200.sip");
    // Only the first occurrence is replaced, and from must appear in the fixture.
    text.replace(text.find(from), from.size(), to);
    return decodeAs<StatusMsg>(text);
  }

  Sptr<SipCommand> invite;
  Sptr<StatusMsg> ok;
  Sptr<StatusMsg> busy;
};

TEST_F(DialogTest, AckOfA200FollowsTheRouteSetToTheRemoteTargetInANewTransaction) {
  // The account index is set on the INVITE and must reappear on the ACK (checked below).
  invite->setAccountIndex(1);
  AckMsg ack(*invite, *ok);
  EXPECT_EQ(ack.getType(), SIP_ACK);
  EXPECT_EQ(ack.getMethodText(), "ACK");
  // The request URI is the remote target taken from the 200's Contact, not the INVITE's request
  // URI.
  EXPECT_EQ(uriOf(ack), "sip:bob@192.0.2.4:5062");
  // Record-Route p2, p1 as the callee saw it is walked from this side as p1, p2.
  EXPECT_EQ(routes(ack), "sip:p1.atlanta.example.com;lr|sip:p2.biloxi.example.com;lr");
  EXPECT_EQ(ack.get<SipTo>()->getTag(), "8321234356");
  EXPECT_EQ(ack.get<SipFrom>()->getTag(), "9fxced76sl");
  EXPECT_EQ(ack.get<SipCallId>()->getCallIdData(), "3848276298220188511@atlanta.example.com");
  // The CSeq number is the INVITE's, with the method changed to ACK.
  EXPECT_EQ(cseqOf(ack), "CSeq: 31862 ACK\r\n");
  ASSERT_EQ(ack.count<SipVia>(), 1);
  Sptr<SipVia> via = ack.get<SipVia>();
  EXPECT_EQ(via->getHost(), "192.0.2.10");
  EXPECT_EQ(via->getPort(), "5060");
  // A new branch, different from the INVITE's and made of the z9hG4bK prefix plus eight hex
  // digits, puts the ACK of a 2xx in its own transaction.
  EXPECT_NE(via->getBranch(), invite->get<SipVia>()->getBranch());
  EXPECT_TRUE(std::regex_match(via->getBranch().str(), std::regex("z9hG4bK[0-9a-f]{8}"))) << via->getBranch().str();
  EXPECT_EQ(ack.count<SipContact>(), 0);
  // Proxy-Authorization is carried over from the INVITE with the same nonce, while Contact is not.
  EXPECT_EQ(ack.count<SipProxyAuthorization>(), 1);
  EXPECT_EQ(ack.get<SipProxyAuthorization>()->getParam("nonce"), "c60f3082ee1212b402a21831ae");
  EXPECT_EQ(ack.get<SipMaxForwards>()->get(), 70);
  EXPECT_EQ(ack.getAccountIndex(), 1);
  // The ACK has no body, and its headers end with Content-Length: 0.
  EXPECT_NE(ack.encode().str().find("\r\nContent-Length: 0\r\n\r\n"), std::string::npos);
}

TEST_F(DialogTest, AStrictRouterFirstInTheRouteSetBecomesTheRequestUri) {
  // Removing lr from the first Record-Route entry makes p1 a strict router.
  Sptr<StatusMsg> strict = okWith("<sip:p1.atlanta.example.com;lr>", "<sip:p1.atlanta.example.com>");
  ASSERT_TRUE(strict);
  AckMsg ack(*invite, *strict);
  // p1 moves into the request URI, p2 comes first in the Route set, and the remote target is
  // appended as the last Route.
  EXPECT_EQ(uriOf(ack), "sip:p1.atlanta.example.com");
  EXPECT_EQ(routes(ack), "sip:p2.biloxi.example.com;lr|sip:bob@192.0.2.4:5062");
  // A strict router further down the set changes nothing here.
  Sptr<StatusMsg> later = okWith("<sip:p2.biloxi.example.com;lr>", "<sip:p2.biloxi.example.com>");
  ASSERT_TRUE(later);
  AckMsg loose(*invite, *later);
  EXPECT_EQ(uriOf(loose), "sip:bob@192.0.2.4:5062");
  EXPECT_EQ(routes(loose), "sip:p1.atlanta.example.com;lr|sip:p2.biloxi.example.com");
}

TEST_F(DialogTest, AckOfANon2xxBelongsToTheInviteTransaction) {
  struct Case {
    const char* name;
    Sptr<StatusMsg> response;
    // True when the ACK's branch must differ from the INVITE's.
    bool newTransaction;
    const char* uri;
    const char* route;
    const char* toTag;
  };
  // For 486 and 603 the ACK reuses the INVITE's request URI, route and branch. The 603 is built
  // from the 200's text, so its To tag stays the 200's.
  const Case cases[] = {
      {"486", busy, false, "sip:bob@biloxi.example.com", "sip:outbound.atlanta.example.com;lr", "a6c85cf"},
      {"603", okWith("200 OK", "603 Decline"), false, "sip:bob@biloxi.example.com",
       "sip:outbound.atlanta.example.com;lr", "8321234356"},
      // Every 2xx ends the INVITE transaction and is acknowledged end to end, not only 200.
      {"202", okWith("200 OK", "202 Accepted"), true, "sip:bob@192.0.2.4:5062",
       "sip:p1.atlanta.example.com;lr|sip:p2.biloxi.example.com;lr", "8321234356"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.response);
    AckMsg ack(*invite, *c.response);
    Data inviteBranch = invite->get<SipVia>()->getBranch();
    // The branch comparison is checked against newTransaction in both directions.
    EXPECT_EQ(ack.get<SipVia>()->getBranch() != inviteBranch, c.newTransaction);
    EXPECT_EQ(uriOf(ack), c.uri);
    EXPECT_EQ(routes(ack), c.route);
    EXPECT_EQ(ack.get<SipTo>()->getTag(), c.toTag);
    EXPECT_EQ(cseqOf(ack), "CSeq: 31862 ACK\r\n");
    EXPECT_EQ(ack.count<SipContact>(), 0);
  }
}

TEST_F(DialogTest, AnAckFromARequestThatIsNoInviteIsAnAssertion) {
  // A BYE is used in place of an INVITE as the source of the ACK.
  Sptr<SipCommand> bye = decodeAs<SipCommand>("BYE sip:b@h SIP/2.0\r\nCSeq: 2 BYE\r\nVia: SIP/2.0/UDP a\r\n\r\n");
  ASSERT_TRUE(bye);
  // AssertWatch counts assertions raised while it lives; exactly one is expected, and the ACK is
  // left without a Via.
  test::AssertWatch watch;
  AckMsg ack(*bye, *ok);
  EXPECT_EQ(watch.raised(), 1);
  EXPECT_EQ(ack.count<SipVia>(), 0);
}

TEST_F(DialogTest, CancelRepeatsTheInviteWithoutToTag) {
  std::string text = fixtureText("dialog_invite.sip");
  // A second Via and a To tag (a re-INVITE's) show what is copied whole and what is cleared.
  text.replace(text.find("Via: "), 5, "Via: SIP/2.0/TCP 192.0.2.99;branch=z9hG4bKouter\r\nVia: ");
  text.replace(text.find("<sip:bob@biloxi.example.com>\r\n"), 30, "<sip:bob@biloxi.example.com>;tag=b\r\n");
  Sptr<SipCommand> reinvite = decodeAs<SipCommand>(text);
  ASSERT_TRUE(reinvite);
  reinvite->setAccountIndex(1);
  CancelMsg cancel(*reinvite);
  EXPECT_EQ(cancel.getMethodText(), "CANCEL");
  EXPECT_EQ(uriOf(cancel), "sip:bob@biloxi.example.com");
  // The whole Via chain, both entries in order, is copied verbatim into the CANCEL.
  EXPECT_EQ(chainText(cancel, SIP_VIA_HDR), chainText(*reinvite, SIP_VIA_HDR));
  EXPECT_EQ(cancel.count<SipVia>(), 2);
  EXPECT_EQ(routes(cancel), "sip:outbound.atlanta.example.com;lr");
  EXPECT_EQ(chainText(cancel, SIP_CONTACT_HDR), "Contact: <sip:alice@192.0.2.10:5060>\r\n");
  // The To tag is cleared while the display name is kept.
  EXPECT_EQ(cancel.get<SipTo>()->getTag(), "");
  EXPECT_EQ(cancel.get<SipTo>()->getDisplayName(), "Bob");
  EXPECT_EQ(cancel.get<SipFrom>()->getTag(), "9fxced76sl");
  EXPECT_EQ(cancel.get<SipCallId>()->getCallIdData(), "3848276298220188511@atlanta.example.com");
  EXPECT_EQ(cseqOf(cancel), "CSeq: 31862 CANCEL\r\n");
  EXPECT_EQ(cancel.get<SipMaxForwards>()->get(), 70);
  // Unlike the ACK, the CANCEL does not carry Proxy-Authorization.
  EXPECT_EQ(cancel.count<SipProxyAuthorization>(), 0);
  EXPECT_EQ(cancel.getAccountIndex(), 1);
  // The INVITE keeps its own To tag.
  EXPECT_EQ(reinvite->get<SipTo>()->getTag(), "b");
}

TEST_F(DialogTest, ByeOfTheCallerGoesAlongTheRouteSetOfThe200) {
  // This time the account index is set on the 200, the message the BYE is derived from.
  ok->setAccountIndex(1);
  ByeMsg bye(SipCommand::InDialog{}, *ok);
  EXPECT_EQ(uriOf(bye), "sip:bob@192.0.2.4:5062");
  EXPECT_EQ(routes(bye), "sip:p1.atlanta.example.com;lr|sip:p2.biloxi.example.com;lr");
  EXPECT_EQ(bye.get<SipFrom>()->getTag(), "9fxced76sl");
  EXPECT_EQ(bye.get<SipTo>()->getTag(), "8321234356");
  // The CSeq number is one above the INVITE's 31862.
  EXPECT_EQ(cseqOf(bye), "CSeq: 31863 BYE\r\n");
  EXPECT_EQ(bye.get<SipMaxForwards>()->get(), 70);
  EXPECT_EQ(bye.getAccountIndex(), 1);
  // The sender adds its own Via.
  EXPECT_EQ(bye.count<SipVia>(), 0);
}

// An INVITE as the called side receives it: record-routed by two proxies, tags a and b.
constexpr const char* kReceivedInvite =
    "INVITE sip:bob@192.0.2.4:5062 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP p2.biloxi.example.com;branch=z9hG4bKp2\r\n"
    "Record-Route: <sip:p2.biloxi.example.com;lr>, <sip:p1.atlanta.example.com;lr>\r\n"
    "From: \"Alice\" <sip:alice@atlanta.example.com>;tag=a;x-keep=1\r\n"
    "To: \"Bob\" <sip:bob@biloxi.example.com>;tag=b\r\n"
    "Call-ID: dlg@atlanta.example.com\r\nCSeq: 7 INVITE\r\n"
    "Contact: <sip:old@192.0.2.10>\r\nContact: \"Alice\" <sip:alice@192.0.2.10:5060;transport=tcp>\r\n\r\n";

TEST(SipRequestsTest, ByeOfTheCalledSideSwapsTheAddressesAndKeepsTheRouteOrder) {
  Sptr<SipCommand> received = decodeAs<SipCommand>(kReceivedInvite);
  ASSERT_TRUE(received);
  received->setAccountIndex(1);
  ByeMsg bye(SipCommand::InDialog{}, *received);
  // On the called side the received From becomes To, keeping its display name and its x-keep
  // parameter.
  EXPECT_EQ(bye.get<SipTo>()->getTag(), "a");
  EXPECT_EQ(bye.get<SipTo>()->getDisplayName(), "Alice");
  EXPECT_EQ(bye.get<SipTo>()->getParam("x-keep"), "1");
  EXPECT_EQ(bye.get<SipTo>()->getUrl()->encode(), "sip:alice@atlanta.example.com");
  EXPECT_EQ(bye.get<SipFrom>()->getTag(), "b");
  EXPECT_EQ(bye.get<SipFrom>()->getDisplayName(), "Bob");
  // Routes keep the Record-Route order as received, unlike the caller's side, which walks the set
  // in reverse.
  EXPECT_EQ(routes(bye), "sip:p2.biloxi.example.com;lr|sip:p1.atlanta.example.com;lr");
  // The last Contact is the remote target.
  EXPECT_EQ(uriOf(bye), "sip:alice@192.0.2.10:5060;transport=tcp");
  // CSeq 7 of the received INVITE plus one.
  EXPECT_EQ(cseqOf(bye), "CSeq: 8 BYE\r\n");
  EXPECT_EQ(bye.get<SipCallId>()->getCallIdData(), "dlg@atlanta.example.com");
  EXPECT_EQ(bye.getAccountIndex(), 1);
}

TEST(SipRequestsTest, DialogRequestsOfEachMethodShareThePattern) {
  struct Case {
    const char* name;
    // A plain function pointer, which inDialogOf<Request> converts to.
    Sptr<SipCommand> (*derive)(SipMsg&);
    SipMethodType method;
    int accountIndex;  // only ACK, BYE, CANCEL, INFO and responses carry it over
  };
  const Case cases[] = {
      {"re-INVITE", inDialogOf<InviteMsg>, SIP_INVITE, 0},
      {"BYE", inDialogOf<ByeMsg>, SIP_BYE, 1},
      {"INFO", inDialogOf<InfoMsg>, SIP_INFO, 1},
      {"OPTIONS", inDialogOf<OptionsMsg>, SIP_OPTIONS, 0},
      {"REFER", inDialogOf<ReferMsg>, SIP_REFER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sptr<SipCommand> received = decodeAs<SipCommand>(kReceivedInvite);
    ASSERT_TRUE(received);
    received->setAccountIndex(1);
    // Each case derives its request from a freshly decoded copy of the same received INVITE.
    Sptr<SipCommand> request = c.derive(*received);
    EXPECT_EQ(request->getType(), c.method);
    EXPECT_EQ(request->getMethodText(), methodToText(c.method));
    EXPECT_EQ(cseqOf(*request), "CSeq: 8 " + methodToText(c.method).str() + "\r\n");
    EXPECT_EQ(request->get<SipTo>()->getTag(), "a");
    EXPECT_EQ(uriOf(*request), "sip:alice@192.0.2.10:5060;transport=tcp");
    EXPECT_EQ(request->getAccountIndex(), c.accountIndex);
    // The request line must start with the method and the remote target.
    EXPECT_TRUE(request->encode().str().starts_with(methodToText(c.method).str() + " sip:alice@192.0.2.10:5060"));
  }
}

// kReceivedInvite with another method, read as the class of that method, and a request of the
// same class derived from it (a re-INVITE from the INVITE that opened the call).
template <typename Request>
Sptr<SipCommand> inDialogOfOwnClass(SipMethodType method) {
  constexpr std::string_view kInvite = "INVITE";
  std::string text = kReceivedInvite;
  const std::string name = methodToText(method).str();
  // Every "INVITE" is replaced, including the one in the CSeq line. Advancing by name.size() skips
  // the inserted text, so when name is "INVITE" itself the loop does not match the same place
  // again.
  for (std::size_t at = 0; (at = text.find(kInvite, at)) != std::string::npos; at += name.size()) {
    text.replace(at, kInvite.size(), name);
  }
  Sptr<Request> received = Sptr<Request>::cast(decodeAs<SipCommand>(text));
  EXPECT_TRUE(received);
  // EXPECT reports the failure, and the empty result makes the caller's ASSERT_TRUE stop that
  // case.
  if (!received) return {};
  // The argument has the request's own class rather than SipMsg, so the InDialog constructor is
  // tested when given its own type.
  Request& same = *received;
  return makeSptr<Request>(SipCommand::InDialog{}, same);
}

TEST(SipRequestsTest, ARequestFromAReceivedOneOfItsOwnClassIsDerivedNotCopied) {
  struct Case {
    Sptr<SipCommand> (*derive)(SipMethodType);
    SipMethodType method;
  };
  const Case cases[] = {
      {inDialogOfOwnClass<InviteMsg>, SIP_INVITE}, {inDialogOfOwnClass<ByeMsg>, SIP_BYE},
      {inDialogOfOwnClass<InfoMsg>, SIP_INFO},     {inDialogOfOwnClass<OptionsMsg>, SIP_OPTIONS},
      {inDialogOfOwnClass<ReferMsg>, SIP_REFER},
  };
  for (const Case& c : cases) {
    std::string method = methodToText(c.method).str();
    SCOPED_TRACE(method);
    Sptr<SipCommand> request = c.derive(c.method);
    ASSERT_TRUE(request);
    // A copy would keep CSeq 7, To tag b and the request URI of the received request.
    EXPECT_EQ(cseqOf(*request), "CSeq: 8 " + method + "\r\n");
    EXPECT_EQ(request->get<SipTo>()->getTag(), "a");
    EXPECT_EQ(request->get<SipFrom>()->getTag(), "b");
    EXPECT_EQ(uriOf(*request), "sip:alice@192.0.2.10:5060;transport=tcp");
    EXPECT_EQ(routes(*request), "sip:p2.biloxi.example.com;lr|sip:p1.atlanta.example.com;lr");
  }
}

TEST(SipRequestsTest, WithoutContactTheRequestGoesToTheRemoteAddress) {
  // No Contact and no Call-ID, and the only Record-Route entry lacks lr.
  Sptr<SipCommand> received = decodeAs<SipCommand>(
      "INVITE sip:bob@h SIP/2.0\r\nFrom: <sip:alice@a.example.com>;tag=a\r\nTo: <sip:bob@h>;tag=b\r\n"
      "Record-Route: <sip:strict.example.com>\r\nCSeq: 1 INVITE\r\n\r\n");
  ASSERT_TRUE(received);
  ByeMsg bye(SipCommand::InDialog{}, *received);
  // The strict router takes the request URI; the remote address becomes the last Route.
  EXPECT_EQ(uriOf(bye), "sip:strict.example.com");
  // Without a Contact, the From address of the received request is the remote target; here it
  // becomes the last Route behind the strict router.
  EXPECT_EQ(routes(bye), "sip:alice@a.example.com");
  // The source gained no headers from being read.
  EXPECT_EQ(received->count<SipCallId>(), 0);
  EXPECT_EQ(received->count<SipContact>(), 0);
  EXPECT_EQ(bye.count<SipCallId>(), 0);
}

TEST(SipRequestsTest, InfoCarriesAViaAtItsFromAddressOverTheTargetsTransport) {
  struct Case {
    const char* contact;
    const char* transport;
  };
  constexpr Case kCases[] = {
      {"<sip:alice@192.0.2.10:5060;transport=TCP>", "TCP"},
      {"<sip:alice@192.0.2.10:5060;transport=udp>", "UDP"},
      {"<sip:alice@192.0.2.10:5060>", "UDP"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.contact);
    // Via host and port come from the 200's From URL. Transport comes from the Contact's transport
    // parameter, upper-cased, and is UDP when that parameter is absent.
    Sptr<StatusMsg> ok = decodeAs<StatusMsg>(
        std::string("SIP/2.0 200 OK\r\nFrom: <sip:me@192.0.2.77:5070>;tag=x\r\nTo: <sip:you@h>;tag=y\r\n"
                    "Call-ID: i@h\r\nCSeq: 3 INVITE\r\nContact: ") +
        c.contact + "\r\n\r\n");
    ASSERT_TRUE(ok);
    InfoMsg info(SipCommand::InDialog{}, *ok);
    ASSERT_EQ(info.count<SipVia>(), 1);
    Sptr<SipVia> via = info.get<SipVia>();
    EXPECT_EQ(via->getHost(), "192.0.2.77");
    EXPECT_EQ(via->getPort(), "5070");
    EXPECT_EQ(via->getTransport(), c.transport);
    EXPECT_EQ(via->getProtocolVersion(), "2.0");
    // The Via carries no branch.
    EXPECT_EQ(via->getBranch(), "");
  }
}

TEST(SipRequestsTest, NotifyAnswersTheSubscriberInItsDialogWithTheEvent) {
  Sptr<SipCommand> subscribe = decodeAs<SipCommand>(
      "SUBSCRIBE sip:alice@192.0.2.10 SIP/2.0\r\nVia: SIP/2.0/UDP w;branch=z9hG4bKs\r\n"
      "From: <sip:watcher@w.example.com>;tag=w1\r\nTo: <sip:alice@atlanta.example.com>\r\n"
      "Call-ID: sub@w\r\nCSeq: 20 SUBSCRIBE\r\nEvent: presence\r\nContact: <sip:watcher@192.0.2.30:5066>\r\n\r\n");
  ASSERT_TRUE(subscribe);
  // The 200 gives the subscription its tag on this side.
  StatusMsg accepted(*subscribe, 200);
  NotifyMsg notify(*subscribe, SipSubsNotifyEvent(Data("presence;id=3")));
  EXPECT_EQ(notify.getMethodText(), "NOTIFY");
  EXPECT_EQ(notify.get<SipTo>()->getTag(), "w1");
  EXPECT_EQ(notify.get<SipFrom>()->getTag(), accepted.get<SipTo>()->getTag());
  EXPECT_FALSE(notify.get<SipFrom>()->getTag().empty());
  EXPECT_EQ(uriOf(notify), "sip:watcher@192.0.2.30:5066");
  EXPECT_EQ(notify.get<SipCallId>()->getCallIdData(), "sub@w");
  // The SUBSCRIBE's CSeq 20 plus one.
  EXPECT_EQ(cseqOf(notify), "CSeq: 21 NOTIFY\r\n");
  EXPECT_NE(notify.encode().str().find("\r\nEvent: presence;id=3\r\n"), std::string::npos) << notify.encode().str();
  // The index stays 0, because NOTIFY is not among the requests that carry it over.
  EXPECT_EQ(notify.getAccountIndex(), 0);
}

class LocalHostTest : public ::testing::Test {
 protected:
  // TearDown restores the default host so that later tests see the usual value.
  void SetUp() override { ASSERT_TRUE(setSipLocalHost(Data("192.0.2.5"))); }
  void TearDown() override { setSipLocalHost(Data(kDefaultLocalHost)); }
};

TEST_F(LocalHostTest, NewRequestsToAUrlStartAtTheLocalHost) {
  struct Case {
    const char* name;
    // Captureless lambdas in the table convert to this pointer type.
    Sptr<SipCommand> (*make)(const Sptr<BaseUrl>&);
    const char* cseq;
  };
  const Case cases[] = {
      {"INVITE", [](const Sptr<BaseUrl>& u) -> Sptr<SipCommand> { return makeSptr<InviteMsg>(u); }, "1 INVITE"},
      {"MESSAGE", [](const Sptr<BaseUrl>& u) -> Sptr<SipCommand> { return makeSptr<MessageMsg>(u); }, "1 MESSAGE"},
      {"OPTIONS", [](const Sptr<BaseUrl>& u) -> Sptr<SipCommand> { return makeSptr<OptionsMsg>(u); }, "1 OPTIONS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sptr<BaseUrl> target = BaseUrl::decode(Data("sip:carol@chicago.example.com"));
    Sptr<SipCommand> request = c.make(target);
    EXPECT_EQ(uriOf(*request), "sip:carol@chicago.example.com");
    // The request URI must be a separate object from the URL passed in.
    EXPECT_NE(request->getRequestUri().get(), target.get());
    ASSERT_EQ(request->count<SipVia>(), 1);
    // The Via has the local host and no branch parameter.
    EXPECT_EQ(request->get<SipVia>()->encode(), "Via: SIP/2.0/UDP 192.0.2.5\r\n");
    EXPECT_EQ(request->get<SipTo>()->encode(), "To: \"carol\" <sip:carol@chicago.example.com>\r\n");
    // The Call-ID is 32 hex digits followed by "@" and the local host.
    EXPECT_TRUE(std::regex_match(request->get<SipCallId>()->getCallIdData().str(),
                                 std::regex("[0-9a-f]{32}@192\\.0\\.2\\.5")));
    EXPECT_EQ(cseqOf(*request), std::string("CSeq: ") + c.cseq + "\r\n");
    EXPECT_EQ(request->get<SipMaxForwards>()->get(), 70);
    EXPECT_EQ(request->count<SipFrom>(), 0);
    EXPECT_EQ(request->count<SipContact>(), 0);
  }
  // Two INVITEs built in a row must get different local Call-ID parts.
  EXPECT_NE(InviteMsg(BaseUrl::decode(Data("sip:x@h"))).get<SipCallId>()->getLocalId(),
            InviteMsg(BaseUrl::decode(Data("sip:x@h"))).get<SipCallId>()->getLocalId());
}

TEST_F(LocalHostTest, NewRegisterAndSubscribeLeaveTheAddressesToTheUserAgent) {
  RegisterMsg reg;
  SubscribeMsg subscribe;
  EXPECT_EQ(cseqOf(reg), "CSeq: 1 REGISTER\r\n");
  EXPECT_EQ(cseqOf(subscribe), "CSeq: 1 SUBSCRIBE\r\n");
  for (SipCommand* request : {static_cast<SipCommand*>(&reg), static_cast<SipCommand*>(&subscribe)}) {
    ASSERT_TRUE(request->getRequestUri());
    EXPECT_EQ(request->getRequestUri()->getType(), SIP_URL);
    EXPECT_EQ(request->get<SipVia>()->getHost(), "192.0.2.5");
    EXPECT_EQ(request->count<SipTo>(), 1);
    // To and From exist on REGISTER and SUBSCRIBE but encode to nothing until the user agent fills
    // them in.
    EXPECT_EQ(request->get<SipTo>()->encode(), "");
    EXPECT_EQ(request->get<SipFrom>()->encode(), "");
    EXPECT_EQ(request->get<SipMaxForwards>()->get(), 70);
  }
}

TEST(SipRequestsTest, TheLocalHostRefusesTextThatWouldBreakAHeaderLine) {
  // A host containing CRLF is refused, and the host stays at the default.
  EXPECT_FALSE(setSipLocalHost(Data("h\r\nX-Evil: 1")));
  EXPECT_EQ(getSipLocalHost(), kDefaultLocalHost);
}

TEST(SipRequestsTest, ReceivedRequestsAreOfTheClassOfTheirMethodAndCopiesKeepIt) {
  struct Case {
    const char* method;
    const std::type_info& type;
  };
  // Lower-case "ack" still yields AckMsg with the method text kept as received, and an unlisted
  // method such as PUBLISH yields UnknownExtensionMsg.
  const Case cases[] = {
      {"INVITE", typeid(InviteMsg)},       {"ack", typeid(AckMsg)},          {"OPTIONS", typeid(OptionsMsg)},
      {"PING", typeid(PingMsg)},           {"BYE", typeid(ByeMsg)},          {"CANCEL", typeid(CancelMsg)},
      {"REGISTER", typeid(RegisterMsg)},   {"INFO", typeid(InfoMsg)},        {"REFER", typeid(ReferMsg)},
      {"SUBSCRIBE", typeid(SubscribeMsg)}, {"NOTIFY", typeid(NotifyMsg)},    {"MESSAGE", typeid(MessageMsg)},
      {"PUBLISH", typeid(UnknownExtensionMsg)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Sptr<SipCommand> request =
        decodeAs<SipCommand>(std::string(c.method) + " sip:h SIP/2.0\r\nTo: <sip:h>\r\nCSeq: 1 X\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(typeid(*request), c.type);
    EXPECT_EQ(request->getMethodText(), c.method);
    // Read as received: no header of a new request was made up.
    EXPECT_EQ(request->count<SipVia>(), 0);
    EXPECT_EQ(request->count<SipCallId>(), 0);
    // duplicate must keep the dynamic class and encode identically to the source.
    Sptr<SipMsg> copy = request->duplicate();
    EXPECT_EQ(typeid(*copy), c.type);
    EXPECT_EQ(copy->encode(), request->encode());
  }
}

}  // namespace
}  // namespace vx
