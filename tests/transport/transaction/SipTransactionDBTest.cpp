// The two transaction stores: what each delivers, absorbs and sends again, and what it keeps.
#include "transport/transaction/SipTransactionDB.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/log/LogConfig.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/transport/transaction/TransactionTestSupport.hpp"
#include "transport/transaction/SipSentRequestDB.hpp"
#include "transport/transaction/SipSentResponseDB.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {
namespace {

using test::arrived;
using test::arrivedFrom;
using test::decodeText;
using test::describeList;
using test::responseText;
using test::withMethod;

// Drives a manual collector, so that what is collected when is exact.
class StoreTest : public ::testing::Test {
 protected:
  void tick(int n) {
    for (int i = 0; i < n; ++i) collector.tick();
  }

  const std::string invite = test::readTransactionFixture("invite.sip");
  const std::string registerText = test::readTransactionFixture("register.sip");
  SipTransactionGC collector{std::chrono::milliseconds(0)};
};

std::string withCallId(std::string text, const std::string& callId) {
  std::size_t at = text.find("Call-ID: ") + 9;
  return text.replace(at, text.find('\r', at) - at, callId);
}

class SentRequestDBTest : public StoreTest {
 protected:
  SipSentRequestDB store{collector};
};

class SentResponseDBTest : public StoreTest {
 protected:
  SipSentResponseDB store{collector};
};

TEST_F(SentRequestDBTest, ARequestIsStoredWithSevenTransmissionsAndAnAckWithOne) {
  SipMsgContainerPtr request = store.processSend(decodeText(invite));
  EXPECT_EQ(request->getRetransmissionCount(), transaction::kRequestTransmissions);
  EXPECT_EQ(request->getTransport(), Data("UDP"));
  EXPECT_EQ(request->getType(), SIP_INVITE);
  EXPECT_NE(request->getOwner(), nullptr);
  SipMsgContainerPtr ack = store.processSend(decodeText(withMethod(invite, "ACK")));
  EXPECT_EQ(ack->getRetransmissionCount(), 1);
  EXPECT_EQ(store.transactionCount(), 2u);
}

TEST_F(SentRequestDBTest, ProvisionalResponsesStopOnlyAnInvite) {
  struct Case {
    std::string request;
    int code;
    bool stops;
  };
  const Case cases[] = {
      {invite, 180, true},
      {invite, 100, true},
      {registerText, 100, false},  // a REGISTER goes on: it is sent again at 0.5 s
      {registerText, 200, true},
  };
  for (const Case& c : cases) {
    SipSentRequestDB fresh(collector);
    SipMsgContainerPtr request = fresh.processSend(decodeText(c.request));
    auto list = fresh.processReceive(arrived(responseText(c.request, c.code)));
    ASSERT_TRUE(list) << c.code;
    EXPECT_EQ(request->getRetransmissionCount() == 0, c.stops) << c.request.substr(0, 8) << c.code;
    EXPECT_EQ(request->isRetransmissionStopped(), c.stops);
  }
}

TEST_F(SentRequestDBTest, AProvisionalResponseIsDeliveredAloneAndFreedSoon) {
  store.processSend(decodeText(invite));
  SipMsgContainerPtr ringing = arrived(responseText(invite, 180));
  auto list = store.processReceive(ringing);
  ASSERT_TRUE(list);
  EXPECT_EQ(describeList(*list), "180");
  EXPECT_EQ(ringing->getMsg(), nullptr);
  EXPECT_TRUE(ringing->isCollected());
  std::weak_ptr<SipMsgContainer> watch = ringing;
  ringing.reset();
  tick(2);
  EXPECT_TRUE(watch.expired());
}

// The sender may go on reading or changing its request object while the dispatch thread hands
// the request back with its answer: the store keeps and delivers a copy of its own.
TEST_F(SentRequestDBTest, TheRequestDeliveredWithItsAnswerIsNotTheSendersObject) {
  Sptr<SipMsg> sent = decodeText(invite);
  store.processSend(sent);
  auto list = store.processReceive(arrived(responseText(invite, 200)));
  ASSERT_TRUE(list);
  ASSERT_EQ(describeList(*list), "INVITE,200");
  EXPECT_NE(list->front().get(), sent.get());
  EXPECT_EQ(list->front()->encode(), sent->encode());
}

TEST_F(SentRequestDBTest, TheFirstFinalResponseComesWithItsRequestAndARepeatSendsTheAckAgain) {
  SipMsgContainerPtr request = store.processSend(decodeText(invite));
  auto first = store.processReceive(arrived(responseText(invite, 200)));
  ASSERT_TRUE(first);
  EXPECT_EQ(describeList(*first), "INVITE,200");
  EXPECT_EQ(request->getMsg(), nullptr);  // handed to the user agent

  std::string ackText = withMethod(invite, "ACK");
  SipMsgContainerPtr ack = store.processSend(decodeText(ackText));
  ack->setText(Data(ackText));  // as the transceiver encodes it before sending
  ack->releaseMsg();

  SipMsgContainerPtr again = arrived(responseText(invite, 200));
  EXPECT_FALSE(store.processReceive(again));
  EXPECT_EQ(again->getType(), SIP_ACK);
  EXPECT_EQ(again->getText(), Data(ackText));
  EXPECT_EQ(again->getRetransmissionCount(), 1);
}

TEST_F(SentRequestDBTest, ARepeatedFinalResponseWithoutAnAckToSendIsAbsorbed) {
  for (const std::string& text : {invite, registerText}) {
    SipSentRequestDB fresh(collector);
    fresh.processSend(decodeText(text));
    ASSERT_TRUE(fresh.processReceive(arrived(responseText(text, 200))));
    SipMsgContainerPtr again = arrived(responseText(text, 200));
    EXPECT_FALSE(fresh.processReceive(again));
    EXPECT_TRUE(again->getText().empty());
    EXPECT_EQ(again->getMsg(), nullptr);
    EXPECT_EQ(again->getRetransmissionCount(), 0);
  }
}

TEST_F(SentRequestDBTest, AStrayResponseIsStillDelivered) {
  SipMsgContainerPtr stray = arrived(responseText(invite, 200));
  auto list = store.processReceive(stray);
  ASSERT_TRUE(list);
  EXPECT_EQ(describeList(*list), "200");
  EXPECT_EQ(store.transactionCount(), 0u);
  EXPECT_TRUE(stray->isCollected());
}

TEST_F(SentRequestDBTest, ASecondIdenticalRequestIsSentButNotStored) {
  test::LogCapture capture(logconfig::kOutputDebugger);
  SipMsgContainerPtr first = store.processSend(decodeText(registerText));
  SipMsgContainerPtr second = store.processSend(decodeText(registerText));
  EXPECT_NE(first->getOwner(), nullptr);
  EXPECT_EQ(second->getOwner(), nullptr);
  EXPECT_EQ(second->getRetransmissionCount(), transaction::kRequestTransmissions);
  EXPECT_NE(capture.text().find("two identical requests from application..."), std::string::npos);
}

TEST_F(SentRequestDBTest, ACancelStopsTheInviteItCancels) {
  SipMsgContainerPtr request = store.processSend(decodeText(invite));
  SipMsgContainerPtr cancel = store.processSend(decodeText(withMethod(invite, "CANCEL")));
  EXPECT_EQ(request->getRetransmissionCount(), 0);
  EXPECT_EQ(cancel->getRetransmissionCount(), transaction::kRequestTransmissions);
}

TEST_F(SentRequestDBTest, AnInviteAndItsAnswerStayUntilTheLongDelayHasPassed) {
  SipMsgContainerPtr request = store.processSend(decodeText(invite));
  ASSERT_TRUE(store.processReceive(arrived(responseText(invite, 486))));
  request.reset();
  tick(transaction::kLongDelay + 1);
  EXPECT_EQ(store.transactionCount(), 1u);
  tick(1);
  EXPECT_EQ(store.transactionCount(), 0u);
}

// Failover: the same request sent again after its local 408 must not meet that 408, or the
// real answer from the next server is taken for a repeat and dropped.
TEST_F(SentRequestDBTest, ARemovedTransactionLetsTheSameRequestGetItsRealAnswer) {
  Sptr<SipMsg> request = decodeText(invite);
  SipMsgContainerPtr firstTry = store.processSend(request);
  ASSERT_TRUE(store.processReceive(arrived(responseText(invite, 408))));  // as the send loop makes it

  ASSERT_TRUE(store.removeTransaction(*request));
  EXPECT_EQ(store.transactionCount(), 0u);
  EXPECT_EQ(firstTry->getOwner(), nullptr);
  EXPECT_FALSE(store.removeTransaction(*request));

  SipMsgContainerPtr resent = store.processSend(request);
  EXPECT_NE(resent->getOwner(), nullptr);
  auto answer = store.processReceive(arrived(responseText(invite, 200)));
  ASSERT_TRUE(answer);
  EXPECT_EQ(describeList(*answer), "INVITE,200");

  tick(transaction::kLongDelay + 2);  // the first try's containers go without touching the new item
  EXPECT_EQ(store.transactionCount(), 0u);
}

TEST_F(SentRequestDBTest, WithoutRemovalTheResentRequestsAnswerIsAbsorbed) {
  Sptr<SipMsg> request = decodeText(invite);
  store.processSend(request);
  ASSERT_TRUE(store.processReceive(arrived(responseText(invite, 408))));
  store.processSend(request);
  EXPECT_FALSE(store.processReceive(arrived(responseText(invite, 200))));
}

TEST_F(SentRequestDBTest, InTransceiverModeOneA200ToInviteCountsAsProvisional) {
  SipTransactionDB::setTransceiverMode(1);
  store.processSend(decodeText(invite));
  auto first = store.processReceive(arrived(responseText(invite, 200)));
  auto second = store.processReceive(arrived(responseText(invite, 200)));
  SipTransactionDB::setTransceiverMode(0);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(describeList(*first), "200");
  EXPECT_EQ(describeList(*second), "200");
}

TEST_F(SentResponseDBTest, ARepeatedRequestIsAbsorbedUntilAnsweredThenAnsweredAgain) {
  test::LogCapture capture(logconfig::kOutputDebugger);
  auto list = store.processReceive(arrived(invite));
  ASSERT_TRUE(list);
  EXPECT_EQ(describeList(*list), "INVITE");

  SipMsgContainerPtr early = arrived(invite);
  EXPECT_FALSE(store.processReceive(early));
  EXPECT_TRUE(early->getText().empty());
  EXPECT_EQ(early->getRetransmissionCount(), 0);
  EXPECT_EQ(capture.text().find("duplicate message"), std::string::npos);

  SipMsgContainerPtr busy = store.processSend(decodeText(responseText(invite, 486)));
  EXPECT_EQ(busy->getRetransmissionCount(), transaction::kInviteFinalTransmissions);
  EXPECT_NE(busy->getOwner(), nullptr);

  SipMsgContainerPtr late = arrived(invite);
  EXPECT_FALSE(store.processReceive(late));
  EXPECT_EQ(late->getType(), SIP_STATUS);
  EXPECT_EQ(late->getText(), busy->getMsg()->encode());
  EXPECT_EQ(late->getRetransmissionCount(), 1);
  EXPECT_NE(capture.text().find("duplicate message: INVITE sip:bob@biloxi.example.com"), std::string::npos);
  // Only its start line: a body may hold media keys.
  EXPECT_EQ(capture.text().find("a=rtpmap"), std::string::npos) << capture.text();
}

TEST_F(SentResponseDBTest, AnAckStopsThe200AndComesAfterTheInviteAndThe200) {
  store.processReceive(arrived(invite));
  SipMsgContainerPtr ok = store.processSend(decodeText(responseText(invite, 200)));
  ASSERT_EQ(ok->getRetransmissionCount(), transaction::kInviteFinalTransmissions);
  auto list = store.processReceive(arrived(withMethod(invite, "ACK")));
  ASSERT_TRUE(list);
  EXPECT_EQ(describeList(*list), "INVITE,200,ACK");
  EXPECT_EQ(ok->getRetransmissionCount(), 0);
  EXPECT_TRUE(ok->isRetransmissionStopped());
  // A repeated ACK has no answer to send and is absorbed.
  EXPECT_FALSE(store.processReceive(arrived(withMethod(invite, "ACK"))));
}

TEST_F(SentResponseDBTest, ProvisionalAndUnmatchedResponsesAreSentOnceAndNotStored) {
  struct Case {
    const std::string& request;
    int code;
    bool requestReceived;
  };
  // An answer to an INVITE the store does not hold is the exception: see
  // AFinalAnswerAfterTheInviteWasCollectedIsStillRepeatedUntilItsAck.
  for (const Case& c : {Case{invite, 180, true}, Case{registerText, 200, false}}) {
    SipSentResponseDB fresh(collector);
    if (c.requestReceived) fresh.processReceive(arrived(c.request));
    SipMsgContainerPtr response = fresh.processSend(decodeText(responseText(c.request, c.code)));
    EXPECT_EQ(response->getRetransmissionCount(), 1) << c.code;
    EXPECT_EQ(response->getOwner(), nullptr) << c.code;
    EXPECT_EQ(fresh.transactionCount(), c.requestReceived ? 1u : 0u);
  }
}

// RFC 3261 17.2.1: a repeated INVITE is answered with the last provisional response sent.
TEST_F(SentResponseDBTest, ARepeatedInviteGetsTheLastProvisionalAnswerAgain) {
  ASSERT_TRUE(store.processReceive(arrived(invite)));
  store.processSend(decodeText(responseText(invite, 100)));
  SipMsgContainerPtr ringing = store.processSend(decodeText(responseText(invite, 180)));
  SipMsgContainerPtr repeat = arrived(invite);
  EXPECT_FALSE(store.processReceive(repeat));
  EXPECT_EQ(repeat->getType(), SIP_STATUS);
  EXPECT_EQ(repeat->getText(), ringing->getMsg()->encode());
  EXPECT_EQ(repeat->getRetransmissionCount(), 1);
  // Once answered finally, the final answer is what goes out again.
  SipMsgContainerPtr ok = store.processSend(decodeText(responseText(invite, 200)));
  SipMsgContainerPtr late = arrived(invite);
  EXPECT_FALSE(store.processReceive(late));
  EXPECT_EQ(late->getText(), ok->getMsg()->encode());
}

// An INVITE nobody answers finally goes 64 * T1 after the last sign of its transaction, its
// whole message with it; a repeat or a provisional answer puts that off.
TEST_F(SentResponseDBTest, AnUnansweredInviteIsCollectedOnceItsTransactionIsQuiet) {
  SipMsgContainerPtr received = arrived(invite);
  ASSERT_TRUE(store.processReceive(received));
  tick(20);
  EXPECT_FALSE(store.processReceive(arrived(invite)));  // a repeat: quiet from here on
  tick(20);
  store.processSend(decodeText(responseText(invite, 180)));  // and again from here
  tick(transaction::kUnansweredInviteDelay - 1);
  EXPECT_EQ(store.transactionCount(), 1u);
  tick(2);
  EXPECT_EQ(store.transactionCount(), 0u);
  EXPECT_EQ(received->getOwner(), nullptr);
  // A repeat after that is a new request to the store again.
  auto again = store.processReceive(arrived(invite));
  ASSERT_TRUE(again);
  EXPECT_EQ(describeList(*again), "INVITE");
}

// A call may ring longer than an unanswered INVITE is kept: its final answer is still stored,
// repeated until the ACK, and the ACK delivers it.
TEST_F(SentResponseDBTest, AFinalAnswerAfterTheInviteWasCollectedIsStillRepeatedUntilItsAck) {
  ASSERT_TRUE(store.processReceive(arrived(invite)));
  store.processSend(decodeText(responseText(invite, 180)));
  tick(transaction::kUnansweredInviteDelay + 2);
  ASSERT_EQ(store.transactionCount(), 0u);
  SipMsgContainerPtr ok = store.processSend(decodeText(responseText(invite, 200)));
  EXPECT_EQ(ok->getRetransmissionCount(), transaction::kInviteFinalTransmissions);
  auto list = store.processReceive(arrived(withMethod(invite, "ACK")));
  ASSERT_TRUE(list);
  EXPECT_EQ(describeList(*list), "200,ACK");
  EXPECT_TRUE(ok->isRetransmissionStopped());
}

// An answered INVITE stays the long delay after its answer, to absorb late repeats.
TEST_F(SentResponseDBTest, AnAnsweredInviteStaysTheLongDelayAfterItsAnswer) {
  ASSERT_TRUE(store.processReceive(arrived(invite)));
  tick(30);
  SipMsgContainerPtr ok = store.processSend(decodeText(responseText(invite, 486)));
  tick(transaction::kLongDelay - 1);
  SipMsgContainerPtr late = arrived(invite);
  EXPECT_FALSE(store.processReceive(late));
  EXPECT_EQ(late->getType(), SIP_STATUS);
}

// The store of received requests on a small budget, counted in REGISTERs of one size.
class ReceivedBudgetTest : public StoreTest {
 protected:
  static constexpr const char* kFlooder = "192.0.2.7";
  static constexpr const char* kOther = "192.0.2.8";
  static constexpr const char* kRegistrar = "192.0.2.9";

  std::string registerNumbered(int n) const {
    char callId[16];
    std::snprintf(callId, sizeof callId, "call-%05d", n);
    return withCallId(registerText, callId);
  }
  // What one such REGISTER is charged while it waits for its answer.
  std::size_t perRequest() const { return transaction::kTransactionOverheadBytes + registerNumbered(0).size(); }
  transaction::ReceivedBudget budget(std::size_t requests, std::size_t perSource) const {
    return {requests * perRequest(), perSource * perRequest()};
  }
  static std::uint32_t ip(const char* dotted) {
    std::uint32_t address = 0;
    EXPECT_TRUE(HostAddress::parseDotted(dotted, address));
    return address;
  }
  // Sends `count` new REGISTERs from `host`; returns how many were delivered.
  int send(SipSentResponseDB& store, const char* host, int count) {
    int delivered = 0;
    for (int i = 0; i < count; ++i) delivered += store.processReceive(arrivedFrom(registerNumbered(next_++), host, 5070)).has_value();
    return delivered;
  }

  int next_ = 0;
};

// A source past its share is refused while others still get in; a repeat of a transaction it
// holds is still answered from the store.
TEST_F(ReceivedBudgetTest, OneSourceTakesNoMoreThanItsShare) {
  SipSentResponseDB store(collector, budget(8, 3));
  const std::string first = registerNumbered(next_);
  EXPECT_EQ(send(store, kFlooder, 3), 3);
  SipMsgContainerPtr ok = store.processSend(decodeText(responseText(first, 200)));
  EXPECT_EQ(send(store, kFlooder, 5), 0);
  EXPECT_EQ(store.refusedCount(), 5u);
  EXPECT_EQ(send(store, kOther, 3), 3);
  EXPECT_EQ(store.heldBytes(ip(kOther)), 3 * perRequest());
  EXPECT_GE(store.heldBytes(ip(kFlooder)), 3 * perRequest());
  SipMsgContainerPtr repeat = arrivedFrom(first, kFlooder, 5070);
  EXPECT_FALSE(store.processReceive(repeat));
  EXPECT_EQ(repeat->getText(), ok->getText());
  EXPECT_EQ(store.refusedCount(), 5u);
}

// However many sources share it, the whole budget holds.
TEST_F(ReceivedBudgetTest, TheWholeBudgetBoundsEverySource) {
  SipSentResponseDB store(collector, budget(4, 2));
  EXPECT_EQ(send(store, "192.0.2.1", 2), 2);
  EXPECT_EQ(send(store, "192.0.2.2", 2), 2);
  EXPECT_EQ(send(store, "192.0.2.3", 1), 0);
  EXPECT_EQ(store.heldBytes(), 4 * perRequest());
  EXPECT_EQ(store.transactionCount(), 4u);
}

// A refused request is answered 503 with a Retry-After, built from it and sent back to where it
// came from, once; nothing of it is kept.
TEST_F(ReceivedBudgetTest, ARefusedRequestHoldsA503ForItsSource) {
  SipSentResponseDB store(collector, budget(1, 1));
  ASSERT_EQ(send(store, kFlooder, 1), 1);
  const std::string text = registerNumbered(next_);
  SipMsgContainerPtr refused = arrivedFrom(text, kFlooder, 5070);
  EXPECT_FALSE(store.processReceive(refused));
  EXPECT_EQ(refused->getType(), SIP_STATUS);
  EXPECT_EQ(refused->getRetransmissionCount(), 1);
  EXPECT_EQ(refused->getOwner(), nullptr);
  EXPECT_FALSE(refused->isCollected());
  HostAddress to = refused->getDestination();
  EXPECT_EQ(to.getPrintable(), "192.0.2.7:5070");
  Sptr<SipMsg> answer = SipMsg::decode(refused->getText());
  ASSERT_TRUE(answer);
  auto status = Sptr<StatusMsg>::cast(answer);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->getStatusCode(), 503);
  EXPECT_NE(refused->getText().str().find("Retry-After: " + std::to_string(transaction::kRefusalRetryAfterSeconds)),
            std::string::npos);
  EXPECT_NE(refused->getText().str().find("Call-ID: call-00001"), std::string::npos);
  EXPECT_LE(refused->getText().length(), text.size());
  EXPECT_EQ(store.transactionCount(), 1u);
}

// No answer is sent that is longer than the request (a refusal must not amplify a flood), none to
// an ACK, and none where the request's source is unknown: the container then sends nothing.
TEST_F(ReceivedBudgetTest, SomeRefusedRequestsGetNoAnswer) {
  const std::string tiny =
      "OPTIONS sip:a@b SIP/2.0\r\nv: SIP/2.0/UDP 192.0.2.7;branch=z9hG4bK1\r\nf: <sip:c@d>;tag=1\r\n"
      "t: <sip:a@b>\r\ni: x\r\nCSeq: 1 OPTIONS\r\n\r\n";
  struct Case {
    const char* name;
    SipMsgContainerPtr container;
  };
  const Case cases[] = {
      {"shorter than its answer", arrivedFrom(tiny, kFlooder, 5070)},
      {"an ACK", arrivedFrom(withMethod(registerNumbered(90), "ACK"), kFlooder, 5070)},
      {"from nowhere known", arrived(registerNumbered(91))},
  };
  for (const Case& c : cases) {
    SipSentResponseDB store(collector, budget(0, 0));
    EXPECT_FALSE(store.processReceive(c.container)) << c.name;
    EXPECT_TRUE(c.container->getText().empty()) << c.name;
    EXPECT_EQ(c.container->getMsg(), nullptr) << c.name;
    EXPECT_EQ(c.container->getRetransmissionCount(), 0) << c.name;
    EXPECT_EQ(store.refusedCount(), 1u) << c.name;
  }
}

// An answer may be longer than its request (a To tag, a Retry-After), but refusals never send
// more bytes than the refused requests brought, however many there are.
TEST_F(ReceivedBudgetTest, RefusalsNeverSendMoreBytesThanTheyWereSent) {
  SipSentResponseDB store(collector, budget(0, 0));
  std::size_t in = 0;
  std::size_t out = 0;
  int answered = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string text = "OPTIONS sip:a@b SIP/2.0\r\nv: SIP/2.0/UDP 192.0.2.7;branch=z9hG4bK" +
                             std::to_string(i) + "\r\nf: <sip:c@d>;tag=1\r\nt: <sip:a@b>\r\ni: x" +
                             std::to_string(i) + "\r\nCSeq: 1 OPTIONS\r\n\r\n";
    SipMsgContainerPtr container = arrivedFrom(text, kFlooder, 5070);
    EXPECT_FALSE(store.processReceive(container));
    in += text.size();
    out += container->getText().length();
    answered += !container->getText().empty();
    ASSERT_LE(out, in) << i;
  }
  EXPECT_GT(answered, 0);
  EXPECT_LT(answered, 100);
  EXPECT_EQ(store.refusedCount(), 100u);
}

// The registrar's requests are taken past its share and past the whole budget, up to a reserve.
TEST_F(ReceivedBudgetTest, ATrustedSourceIsTakenPastItsShareAndTheWholeUpToAReserve) {
  SipSentResponseDB store(collector, budget(2, 1));
  ASSERT_TRUE(store.trustSource(ip(kRegistrar)));
  EXPECT_EQ(send(store, kFlooder, 3), 1);
  // Past its share and past the whole, into a reserve of one share: a bound even for a forged flood.
  EXPECT_EQ(send(store, kRegistrar, 4), 2);
  EXPECT_GT(store.heldBytes(), 2 * perRequest());
  EXPECT_EQ(send(store, kOther, 1), 0);
  EXPECT_FALSE(store.trustSource(0));
}

// An ACK to an INVITE the store holds is part of that transaction: never refused.
TEST_F(ReceivedBudgetTest, AnAckToAHeldInviteIsNeverRefused) {
  SipSentResponseDB store(collector, budget(100, 100));
  ASSERT_TRUE(store.processReceive(arrivedFrom(invite, kFlooder, 5070)));
  store.processSend(decodeText(responseText(invite, 200)));
  while (send(store, kFlooder, 1) == 1) {
  }
  auto ack = store.processReceive(arrivedFrom(withMethod(invite, "ACK"), kFlooder, 5070));
  ASSERT_TRUE(ack);
  EXPECT_EQ(describeList(*ack), "INVITE,200,ACK");
}

// Stored answers are charged to their transaction, and collection gives every byte back.
TEST_F(ReceivedBudgetTest, CollectionGivesTheBytesBack) {
  SipSentResponseDB store(collector, budget(100, 4));
  std::vector<std::string> requests;
  for (int i = 0; i < 4; ++i) requests.push_back(registerNumbered(next_ + i));
  ASSERT_EQ(send(store, kFlooder, 4), 4);
  const std::size_t unanswered = store.heldBytes(ip(kFlooder));
  for (const std::string& request : requests) {
    SipMsgContainerPtr ok = store.processSend(decodeText(responseText(request, 200)));
    collector.collect(ok, transaction::kLongDelay);  // as the send loop does after its one copy
  }
  EXPECT_GT(store.heldBytes(ip(kFlooder)), unanswered);
  EXPECT_EQ(send(store, kFlooder, 1), 0);
  tick(transaction::kLongDelay + 2);
  EXPECT_EQ(store.transactionCount(), 0u);
  EXPECT_EQ(store.heldBytes(), 0u);
  EXPECT_EQ(store.heldBytes(ip(kFlooder)), 0u);
  EXPECT_EQ(send(store, kFlooder, 4), 4);
}

TEST_F(SentResponseDBTest, ANonInviteRequestIsDeliveredAndKeptForTheLongDelay) {
  SipMsgContainerPtr received = arrived(registerText);
  auto list = store.processReceive(received);
  ASSERT_TRUE(list);
  EXPECT_EQ(describeList(*list), "REGISTER");
  EXPECT_EQ(received->getMsg(), nullptr);
  EXPECT_FALSE(received->getText().empty());
  EXPECT_TRUE(received->isCollected());
  SipMsgContainerPtr ok = store.processSend(decodeText(responseText(registerText, 200)));
  EXPECT_EQ(ok->getRetransmissionCount(), 1);
  collector.collect(ok, transaction::kLongDelay);  // as the send loop does after its one copy
  tick(transaction::kLongDelay + 2);
  EXPECT_EQ(store.transactionCount(), 0u);
}

}  // namespace
}  // namespace vx
