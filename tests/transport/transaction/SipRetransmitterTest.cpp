// The send loop against a fake transmit function that records when each copy went out: the
// doubling schedule, what stops it, local responses for failures and silence, and teardown.
#include "transport/transaction/SipRetransmitter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/transaction/TransactionTestSupport.hpp"
#include "transport/transaction/SipSentRequestDB.hpp"
#include "transport/transaction/SipSentResponseDB.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::arrived;
using test::decodeText;
using test::describeList;
using test::responseText;
using test::withMethod;

// Stands in for the UDP transmission: records each copy and answers with a scripted result.
class FakeTransmit {
 public:
  struct Copy {
    Clock::time_point at;
    SipMethodType type;
    std::string text;
  };

  int operator()(SipMsgContainer& container) {
    {
      std::unique_lock gate(gateLock_);
      gateOpen_.wait(gate, [this] { return !held_; });
    }
    std::lock_guard guard(lock_);
    copies_.push_back({Clock::now(), container.getType(), container.getText().str()});
    return result_;
  }
  // Transmissions wait until release(): the test acts while the loop is sending.
  void hold() {
    std::lock_guard gate(gateLock_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard gate(gateLock_);
      held_ = false;
    }
    gateOpen_.notify_all();
  }
  void setResult(int result) {
    std::lock_guard guard(lock_);
    result_ = result;
  }
  std::vector<Copy> copies() const {
    std::lock_guard guard(lock_);
    return copies_;
  }
  std::size_t count() const {
    std::lock_guard guard(lock_);
    return copies_.size();
  }
  std::size_t count(SipMethodType type) const {
    std::lock_guard guard(lock_);
    std::size_t n = 0;
    for (const Copy& copy : copies_) n += copy.type == type;
    return n;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Copy> copies_;
  int result_ = kTransmitSent;
  std::mutex gateLock_;
  std::condition_variable gateOpen_;
  bool held_ = false;  // guarded by gateLock_
};

class RetransmitterTest : public ::testing::Test {
 protected:
  explicit RetransmitterTest(transaction::RetransmitTimers timers = {20ms, 160ms}) : timers_(timers) {}

  // As the transceiver sends a request: through the store, encoded, onto the send queue.
  SipMsgContainerPtr sendRequest(const Sptr<SipMsg>& request) {
    SipMsgContainerPtr container = requests.processSend(request);
    container->encodeTextIfEmpty();
    loop.send(container);
    return container;
  }
  SipMsgContainerPtr sendRequest(const std::string& text) { return sendRequest(decodeText(text)); }

  // The next message on the received queue, passed through the request store.
  std::optional<SipMsgList> nextReceived() {
    std::optional<SipMsgContainerPtr> container = received.getNext(10s);
    if (!container) return std::nullopt;
    return requests.processReceive(*container);
  }

  bool loopIdle() {
    return test::waitFor([&] { return loop.pending() == 0; });
  }

  const std::string invite = test::readTransactionFixture("invite.sip");
  const std::string registerText = test::readTransactionFixture("register.sip");
  transaction::RetransmitTimers timers_;
  SipTransactionGC collector{0ms};
  SipSentRequestDB requests{collector};
  SipRetransmitter::ReceivedQueue received;
  FakeTransmit transmit;
  SipRetransmitter loop{received, std::ref(transmit), collector, timers_};
};

class ScheduleTest : public RetransmitterTest {
 protected:
  ScheduleTest() : RetransmitterTest({250ms, 2000ms}) {}
};

// Seven copies 250, 500, 1000, 2000, 2000, 2000 ms apart (0.5 s to 4 s on the real scale), then
// one more interval for an answer to the last copy, then the local 408.
TEST_F(ScheduleTest, ASilentPeerGetsSevenCopiesThenALocalTimeout) {
  Sptr<SipMsg> request = decodeText(registerText);
  SipMsgContainerPtr container = sendRequest(request);
  std::optional<SipMsgContainerPtr> local = received.getNext(30s);
  Clock::time_point localAt = Clock::now();
  ASSERT_TRUE(local);

  std::vector<FakeTransmit::Copy> copies = transmit.copies();
  ASSERT_EQ(copies.size(), 7u);
  const std::chrono::milliseconds gaps[] = {250ms, 500ms, 1000ms, 2000ms, 2000ms, 2000ms, 2000ms};
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(copies[i].text, container->getText().str()) << "copy " << i;
    Clock::time_point next = i + 1 < copies.size() ? copies[i + 1].at : localAt;
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(next - copies[i].at);
    // Timers never fire early; a busy machine may make them late, but not by another doubling.
    EXPECT_GE(gap, gaps[i]) << "after copy " << i + 1;
    EXPECT_LT(gap, gaps[i] * 19 / 10) << "after copy " << i + 1;
  }

  auto response = Sptr<StatusMsg>::cast((*local)->getMsg());
  ASSERT_TRUE(response);
  EXPECT_EQ(response->getStatusCode(), 408);
  EXPECT_TRUE(response->isLocallyGenerated());
  EXPECT_EQ((*local)->getType(), SIP_STATUS);
  EXPECT_EQ((*local)->getText(), response->encode());
  EXPECT_EQ(response->get<SipCSeq>()->getMethod(), Data("REGISTER"));
  // The response was built from a copy: the request the sender holds keeps its To untagged.
  EXPECT_FALSE(response->get<SipTo>()->getTag().empty());
  EXPECT_TRUE(request->get<SipTo>()->getTag().empty());

  ASSERT_TRUE(loopIdle());
  EXPECT_EQ(transmit.count(), 7u);
  EXPECT_TRUE(container->isCollected());
}

// Short first gaps and a wait after the last copy long enough for the test to answer in it.
class LastCopyTest : public RetransmitterTest {
 protected:
  LastCopyTest() : RetransmitterTest({40ms, 2000ms}) {}
};

TEST_F(LastCopyTest, AnAnswerToTheLastCopyStillCounts) {
  SipMsgContainerPtr container = sendRequest(registerText);
  ASSERT_TRUE(test::waitFor([&] { return transmit.count() == 7; }));
  // The answer comes while the loop waits after the seventh copy.
  auto answer = requests.processReceive(arrived(responseText(registerText, 200)));
  ASSERT_TRUE(answer);
  EXPECT_EQ(describeList(*answer), "REGISTER,200");
  ASSERT_TRUE(loopIdle());
  EXPECT_FALSE(received.messageAvailable());
  EXPECT_EQ(transmit.count(), 7u);
}

TEST_F(RetransmitterTest, A180StopsAnInviteAndA100DoesNotStopARegister) {
  SipMsgContainerPtr inviteContainer = sendRequest(invite);
  SipMsgContainerPtr registerContainer = sendRequest(registerText);
  ASSERT_TRUE(test::waitFor([&] { return transmit.count(SIP_INVITE) >= 1; }));
  ASSERT_TRUE(requests.processReceive(arrived(responseText(invite, 180))));
  const std::size_t invitesBefore = transmit.count(SIP_INVITE);
  ASSERT_TRUE(requests.processReceive(arrived(responseText(registerText, 100))));
  // The REGISTER goes on to its seventh copy and its local 408; the INVITE is not sent again.
  auto timeout = nextReceived();
  ASSERT_TRUE(timeout);
  EXPECT_EQ(describeList(*timeout), "REGISTER,408");
  ASSERT_TRUE(loopIdle());
  // At most one copy was already under way when the 180 came.
  EXPECT_LE(transmit.count(SIP_INVITE), invitesBefore + 1);
  EXPECT_EQ(transmit.count(SIP_REGISTER), 7u);
  EXPECT_FALSE(received.messageAvailable());
  // The INVITE is left to its store, which collects it once a final response is in.
  EXPECT_FALSE(inviteContainer->isCollected());
}

TEST_F(RetransmitterTest, ASendFailureGivesALocalResponseAndNoRetransmission) {
  struct Case {
    int result;
    int code;
  };
  const Case cases[] = {{kTransmitRefused, 403}, {kTransmitHostDown, 408}, {kTransmitNoRoute, 404}, {99, 400}};
  int cseq = 1;
  for (const Case& c : cases) {
    transmit.setResult(c.result);
    std::string text = std::regex_replace(registerText, std::regex("CSeq: [0-9]+"), "CSeq: " + std::to_string(cseq++));
    std::size_t before = transmit.count();
    sendRequest(text);
    auto list = nextReceived();
    ASSERT_TRUE(list) << c.result;
    EXPECT_EQ(describeList(*list), "REGISTER," + std::to_string(c.code));
    EXPECT_TRUE(list->back()->isLocallyGenerated());
    ASSERT_TRUE(loopIdle());
    EXPECT_EQ(transmit.count(), before + 1) << c.result;
    EXPECT_FALSE(received.messageAvailable());
  }
}

// The sender keeps its request object and may change it (a user agent does before a new
// attempt) while the loop is sending it; the local answer is read from the text as sent.
TEST_F(RetransmitterTest, ALocalAnswerIsBuiltFromTheTextAsSentNotFromTheSendersObject) {
  transmit.setResult(kTransmitRefused);
  transmit.hold();
  Sptr<SipMsg> request = decodeText(registerText);
  sendRequest(request);
  request->get<SipCSeq>()->setCSeq("1827");
  transmit.release();

  std::optional<SipMsgContainerPtr> local = received.getNext(10s);
  ASSERT_TRUE(local);
  auto response = Sptr<StatusMsg>::cast((*local)->getMsg());
  ASSERT_TRUE(response);
  EXPECT_EQ(response->getStatusCode(), 403);
  EXPECT_EQ(response->get<SipCSeq>()->getCSeq().str(), "1826");
  EXPECT_TRUE(request->get<SipTo>()->getTag().empty());
}

TEST_F(RetransmitterTest, AFailedResponseOrAckIsDroppedSilently) {
  transmit.setResult(kTransmitRefused);
  SipSentResponseDB responses(collector);
  SipMsgContainerPtr ack = sendRequest(withMethod(invite, "ACK"));
  SipMsgContainerPtr ringing = responses.processSend(decodeText(responseText(invite, 180)));
  ringing->encodeTextIfEmpty();
  loop.send(ringing);
  ASSERT_TRUE(loopIdle());
  EXPECT_EQ(transmit.count(), 2u);
  EXPECT_FALSE(received.messageAvailable());
  EXPECT_TRUE(ack->isCollected());
  EXPECT_TRUE(ringing->isCollected());
}

TEST_F(RetransmitterTest, AnAckIsSentOnceAndNeverTimesOut) {
  SipMsgContainerPtr ack = sendRequest(withMethod(invite, "ACK"));
  ASSERT_TRUE(loopIdle());
  EXPECT_EQ(transmit.count(), 1u);
  EXPECT_FALSE(received.messageAvailable());
  EXPECT_TRUE(ack->isCollected());
}

// Slow enough that the test acknowledges long before the seventh copy.
class AckTest : public RetransmitterTest {
 protected:
  AckTest() : RetransmitterTest({50ms, 1000ms}) {}
};

TEST_F(AckTest, AFinalResponseToInviteRepeatsUntilTheAck) {
  SipSentResponseDB responses(collector);
  ASSERT_TRUE(responses.processReceive(arrived(invite)));
  SipMsgContainerPtr ok = responses.processSend(decodeText(responseText(invite, 200)));
  ok->encodeTextIfEmpty();
  loop.send(ok);
  ASSERT_TRUE(test::waitFor([&] { return transmit.count() >= 3; }));
  auto list = responses.processReceive(arrived(withMethod(invite, "ACK")));
  const std::size_t copiesBefore = transmit.count();
  ASSERT_TRUE(list);
  EXPECT_EQ(describeList(*list), "INVITE,200,ACK");
  ASSERT_TRUE(loopIdle());
  EXPECT_LE(transmit.count(), copiesBefore + 1);  // one may have been under way
  EXPECT_LT(transmit.count(), 7u);
  EXPECT_FALSE(received.messageAvailable());  // a response never times out
}

// Failover: after the local 408 the same request goes to another server; its answer must reach
// the sender although the first try's 408 is still stored.
TEST_F(RetransmitterTest, ARequestResentAfterItsTimeoutGetsItsRealAnswer) {
  Sptr<SipMsg> request = decodeText(registerText);
  sendRequest(request);
  auto timeout = nextReceived();
  ASSERT_TRUE(timeout);
  ASSERT_EQ(describeList(*timeout), "REGISTER,408");

  ASSERT_TRUE(requests.removeTransaction(*request));
  SipMsgContainerPtr resent = sendRequest(request);
  ASSERT_TRUE(test::waitFor([&] { return transmit.count() == 8; }));
  auto answer = requests.processReceive(arrived(responseText(registerText, 200)));
  ASSERT_TRUE(answer);
  EXPECT_EQ(describeList(*answer), "REGISTER,200");
  ASSERT_TRUE(loopIdle());
  EXPECT_FALSE(received.messageAvailable());
}

// Destroying everything while copies are still due: the loop stops and joins before the stores
// and the collector go, and nothing reaches a freed store.
TEST(RetransmitterTeardownTest, GoesAwayWithWorkPending) {
  for (int round = 0; round < 10; ++round) {
    SipTransactionGC collector(1ms);
    auto requests = std::make_unique<SipSentRequestDB>(collector);
    SipRetransmitter::ReceivedQueue received;
    FakeTransmit transmit;
    auto loop = std::make_unique<SipRetransmitter>(received, std::ref(transmit), collector,
                                                   transaction::RetransmitTimers{1ms, 4ms});
    const std::string text = test::readTransactionFixture("register.sip");
    for (int i = 0; i < 30; ++i) {
      std::string request = std::regex_replace(text, std::regex("CSeq: [0-9]+"), "CSeq: " + std::to_string(i));
      SipMsgContainerPtr container = requests->processSend(decodeText(request));
      container->encodeTextIfEmpty();
      loop->send(container);
      if (i % 2) requests->processReceive(arrived(responseText(request, 200)));
    }
    ASSERT_TRUE(test::waitFor([&] { return transmit.count() > 20; }));
    loop.reset();
    requests.reset();
  }
}

}  // namespace
}  // namespace vx
