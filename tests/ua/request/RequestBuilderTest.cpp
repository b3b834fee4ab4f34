// The parts every request of an account shares, and the one challenge answer a request gives.
#include <gtest/gtest.h>

#include "sip/header/SipAuthHeaders.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/MessageMsg.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "ua/request/ChallengedRequest.hpp"
#include "ua/request/RequestBuilder.hpp"

namespace vx {
namespace {

// A Digest challenge with realm, nonce and qop. The closing CRLF lets it be passed as one extra
// header line to responseText.
const std::string kWwwChallenge = "WWW-Authenticate: Digest realm=\"example.test\", nonce=\"abc\", qop=\"auth\"\r\n";
// A Digest challenge without qop. The cases only answer it from a 407, because a 407 is answered
// from Proxy-Authenticate alone.
const std::string kProxyChallenge = "Proxy-Authenticate: Digest realm=\"proxy\", nonce=\"n\"\r\n";

SipAccount account(SipTransport transport = SipTransport::kUdp, bool useRPort = true) {
  SipAccount a;
  a.index = 1;
  a.exists = true;
  a.url = makeSptr<SipUrl>(std::string("sip:alice@example.test"));
  a.user = "alice";
  a.password = "secret";
  a.publicAddress = HostAddress(Data("127.0.0.2"), 5070);
  a.transport = transport;
  a.useRPort = useRPort;
  a.userAgent = "phone";
  return a;
}

// Every test builds its requests here: a MESSAGE to bob with the account's index and a local Via.
// Because setLocalVia runs on each call, each request gets its own branch, and the branch test
// relies on that.
Sptr<SipCommand> request(const SipAccount& from) {
  auto message = makeSptr<MessageMsg>(makeSptr<SipUrl>(std::string("sip:bob@example.test")));
  message->setAccountIndex(from.index);
  request::setLocalVia(*message, from);
  return message;
}

// Builds a response to the sent request with the given code and any extra header lines, then
// decodes it. The response is then parsed the same way a received one is. The cast expects decode
// to yield a status message.
Sptr<StatusMsg> answer(SipMsg& sent, int code, const std::string& reason, const std::string& extra = "") {
  return Sptr<StatusMsg>::cast(SipMsg::decode(Data(test::responseText(sent, code, reason, extra))));
}

// Each case pairs a transport with the Via token and Contact URL it must produce. For example, TLS
// gives the scheme sips, TCP adds transport=tcp, and UDP adds neither.
TEST(RequestBuilder, ViaAndContactNameThePublicAddressWithTheTransport) {
  struct Case {
    SipTransport transport;
    bool useRPort;
    const char* via;
    const char* contact;
  };
  const Case cases[] = {
      {SipTransport::kUdp, true, "UDP", "sip:alice@127.0.0.2:5070"},
      {SipTransport::kTcp, false, "TCP", "sip:alice@127.0.0.2:5070;transport=tcp"},
      {SipTransport::kTls, true, "TLS", "sips:alice@127.0.0.2:5070"},
  };
  for (const Case& c : cases) {
    SipAccount from = account(c.transport, c.useRPort);
    Sptr<SipCommand> sent = request(from);
    request::setContact(*sent, from);
    request::setContact(*sent, from);  // set again, still one
    // Encoding and then decoding checks the headers as the wire carries them, not the objects that
    // setContact built.
    Sptr<SipMsg> back = SipMsg::decode(sent->encode());
    ASSERT_TRUE(back);
    Sptr<SipVia> via = back->get<SipVia>(0);
    EXPECT_EQ(via->getHost(), "127.0.0.2") << c.via;
    EXPECT_EQ(via->getPort(), "5070") << c.via;
    EXPECT_EQ(via->getTransport(), c.via);
    // rport appears only when the account asks for it. The UDP and TLS cases expect it; the TCP
    // case does not.
    EXPECT_EQ(via->hasRport(), c.useRPort) << c.via;
    EXPECT_EQ(back->count<SipContact>(), 1) << c.via;
    EXPECT_EQ(back->get<SipContact>()->getUrl()->encode(), c.contact);
  }
}

TEST(RequestBuilder, EachViaHasItsOwnBranchAndTheUserAgentOnlyWhenSet) {
  SipAccount from = account();
  Sptr<SipCommand> first = request(from);
  Sptr<SipCommand> second = request(from);
  EXPECT_NE(first->get<SipVia>(0)->getBranch(), second->get<SipVia>(0)->getBranch());
  // rfind with position 0 only matches at the start, so this is a starts-with test on the branch.
  EXPECT_EQ(first->get<SipVia>(0)->getBranch().str().rfind("z9hG4bK", 0), 0u);

  request::addUserAgent(*first, from);
  ASSERT_EQ(first->count<SipUserAgent>(), 1);
  EXPECT_EQ(first->get<SipUserAgent>()->getValue(), "phone");
  // Clearing the field after the first request already has its header only affects the second
  // call, which must then add nothing.
  from.userAgent.clear();
  request::addUserAgent(*second, from);
  EXPECT_EQ(second->count<SipUserAgent>(), 0);
}

TEST(RequestBuilder, TheNextTransactionIsACopyWithANewBranchAndTheNextCSeq) {
  Sptr<SipCommand> sent = request(account());
  Data branch = sent->get<SipVia>(0)->getBranch();
  // The CSeq is kept as a number so the copy can be checked against cseq + 1. For example, a sent
  // CSeq of 1 must give 2.
  int cseq = sent->get<SipCSeq>()->getCSeq().toInt();
  Sptr<SipCommand> next = request::nextTransaction(*sent);
  EXPECT_NE(next.get(), sent.get());
  EXPECT_NE(next->get<SipVia>(0)->getBranch(), branch);
  EXPECT_EQ(next->get<SipCSeq>()->getCSeq().toInt(), cseq + 1);
  // The account index set by request() is 1 and must carry over into the copy.
  EXPECT_EQ(next->getAccountIndex(), 1);
  // The request as sent stays as it was: its transaction still holds it.
  EXPECT_EQ(sent->get<SipVia>(0)->getBranch(), branch);
  EXPECT_EQ(sent->get<SipCSeq>()->getCSeq().toInt(), cseq);
}

TEST(RequestBuilder, TheChallengeOfTheResponseIsAnsweredInTheMatchingHeader) {
  struct Case {
    int code;
    std::string headers;
    bool answered;
    int authorization;
    int proxyAuthorization;
  };
  // A 401 is answered in Authorization and a 407 in Proxy-Authorization. A Basic scheme is never
  // answered, so the last case adds nothing.
  const Case cases[] = {
      {401, kWwwChallenge, true, 1, 0},
      {407, kProxyChallenge, true, 0, 1},
      {401, "", false, 0, 0},                 // no challenge to answer
      {407, kWwwChallenge, false, 0, 0},      // a 407 is answered from Proxy-Authenticate only
      {403, kWwwChallenge, false, 0, 0},      // no challenge code
      {401, "WWW-Authenticate: Basic realm=\"r\"\r\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    Sptr<SipCommand> sent = request(account());
    Sptr<StatusMsg> response = answer(*sent, c.code, "x", c.headers);
    // answerChallenge adds its header to the request it is given, so the counts below are read
    // from sent itself.
    EXPECT_EQ(request::answerChallenge(*sent, *response, account()), c.answered) << c.code << " " << c.headers;
    EXPECT_EQ(sent->count<SipAuthorization>(), c.authorization) << c.code << " " << c.headers;
    EXPECT_EQ(sent->count<SipProxyAuthorization>(), c.proxyAuthorization) << c.code << " " << c.headers;
    // Only when an Authorization header was added is its username checked against the account's
    // user.
    if (c.authorization) {
      EXPECT_EQ(sent->get<SipAuthorization>()->getParam("username"), "alice");
    }
  }
}

TEST(ChallengedRequest, OneChallengeIsAnsweredPerRequestInANewTransaction) {
  SipAccount from = account();
  ChallengedRequest pending;
  // A ChallengedRequest with nothing started converts to false.
  EXPECT_FALSE(pending);
  Sptr<SipCommand> sent = request(from);
  pending.start(sent);
  Sptr<SipCommand> retry = pending.answer(*answer(*sent, 401, "Unauthorized", kWwwChallenge), from,
                                          ChallengedRequest::ToTag::kDrop);
  ASSERT_TRUE(retry);
  // After answering, request() is the retry, so the next response is matched against the retry
  // rather than the first request.
  EXPECT_EQ(pending.request().get(), retry.get());
  EXPECT_TRUE(pending.challengeAnswered());
  // The retry is a new transaction, so its CSeq is one above the sent request's.
  EXPECT_EQ(retry->get<SipCSeq>()->getCSeq().toInt(), sent->get<SipCSeq>()->getCSeq().toInt() + 1);
  EXPECT_EQ(sent->count<SipAuthorization>(), 0) << "the request as sent stays with its transaction";
  EXPECT_EQ(retry->count<SipAuthorization>(), 1);

  // A refused password is not tried again with the same request.
  EXPECT_FALSE(pending.answer(*answer(*retry, 401, "Unauthorized", kWwwChallenge), from,
                              ChallengedRequest::ToTag::kDrop));
  // The refused second answer leaves request() on the retry; nothing replaces it.
  EXPECT_EQ(pending.request().get(), retry.get());

  // A new request may answer one again.
  Sptr<SipCommand> again = request(from);
  // Starting a new request resets challengeAnswered, so this request may answer one challenge of
  // its own.
  pending.start(again);
  EXPECT_FALSE(pending.challengeAnswered());
  EXPECT_TRUE(pending.answer(*answer(*again, 407, "Proxy Authentication Required", kProxyChallenge), from,
                             ChallengedRequest::ToTag::kDrop));
}

// A 401 without a challenge and a 500 both give no retry and leave request() on the sent request.
// Neither uses up the one answer, so a later challenged 401 is still answered.
TEST(ChallengedRequest, AResponseWithoutAChallengeUsesNoAnswer) {
  SipAccount from = account();
  ChallengedRequest pending;
  Sptr<SipCommand> sent = request(from);
  pending.start(sent);
  EXPECT_FALSE(pending.answer(*answer(*sent, 401, "Unauthorized"), from, ChallengedRequest::ToTag::kDrop));
  EXPECT_FALSE(pending.answer(*answer(*sent, 500, "Server Error"), from, ChallengedRequest::ToTag::kDrop));
  EXPECT_EQ(pending.request().get(), sent.get());
  EXPECT_TRUE(pending.answer(*answer(*sent, 401, "Unauthorized", kWwwChallenge), from,
                             ChallengedRequest::ToTag::kDrop));
}

// With kKeep the retry keeps the sent To tag "watcher", as a request inside a dialog must. With
// kDrop the tag comes back empty.
TEST(ChallengedRequest, TheToTagIsKeptInADialogAndDroppedOutsideOne) {
  SipAccount from = account();
  for (auto toTag : {ChallengedRequest::ToTag::kKeep, ChallengedRequest::ToTag::kDrop}) {
    Sptr<SipCommand> sent = request(from);
    // The tag is set on the sent request, so the retry's tag shows which policy was applied.
    sent->get<SipTo>()->setTag("watcher");
    ChallengedRequest pending;
    pending.start(sent);
    Sptr<SipCommand> retry = pending.answer(*answer(*sent, 401, "Unauthorized", kWwwChallenge), from, toTag);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->get<SipTo>()->getTag(), toTag == ChallengedRequest::ToTag::kKeep ? "watcher" : "");
  }
}

}  // namespace
}  // namespace vx
