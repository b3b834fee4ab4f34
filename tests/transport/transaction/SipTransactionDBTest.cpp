// The two transaction stores: what each delivers, absorbs and sends again, and what it keeps.
#include "transport/transaction/SipTransactionDB.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runtime/log/LogConfig.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/transport/transaction/TransactionTestSupport.hpp"
#include "transport/transaction/SipSentRequestDB.hpp"
#include "transport/transaction/SipSentResponseDB.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {
namespace {

using test::arrived;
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

// New requests past the store's bound are dropped (their container sends nothing); an ACK to an
// INVITE already held still gets through, and room comes back as transactions are collected.
TEST_F(SentResponseDBTest, TheStoreIsBoundedAndDropsNewRequestsPastIt) {
  ASSERT_TRUE(store.processReceive(arrived(invite)));
  store.processSend(decodeText(responseText(invite, 200)));
  for (std::size_t i = 1; i < transaction::kMaxReceivedTransactions; ++i) {
    ASSERT_TRUE(store.processReceive(arrived(withCallId(registerText, "fill-" + std::to_string(i))))) << i;
  }
  ASSERT_EQ(store.transactionCount(), transaction::kMaxReceivedTransactions);
  SipMsgContainerPtr refused = arrived(withCallId(registerText, "one-more"));
  EXPECT_FALSE(store.processReceive(refused));
  EXPECT_TRUE(refused->getText().empty());
  EXPECT_EQ(refused->getRetransmissionCount(), 0);
  auto ack = store.processReceive(arrived(withMethod(invite, "ACK")));
  ASSERT_TRUE(ack);
  EXPECT_EQ(describeList(*ack), "INVITE,200,ACK");
  tick(transaction::kLongDelay + 2);
  EXPECT_TRUE(store.processReceive(arrived(withCallId(registerText, "later"))));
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
