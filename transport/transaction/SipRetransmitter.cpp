/*
 * Runs one thread that takes containers off a delay queue, transmits each through the injected
 * function, and puts it back after an interval that starts at the first timer and doubles up to
 * the cap. On every pass the container's count decides whether to transmit or to finish, and a
 * store may set that count to 0 from another thread to end the repeats early. Send failures and
 * unanswered requests become local responses on the received queue, and finished containers go to
 * the collector.
 */
#include "transport/transaction/SipRetransmitter.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <utility>

#include "runtime/log/Log.hpp"
#include "transport/transaction/LocalAnswer.hpp"

namespace vx {

using namespace transaction;

namespace {

constexpr const char* kThreadName = "vx-retransmit";
constexpr int kTimeoutStatus = 408;

// What a failed transmission logs and which local response it gives a request.
struct SendFailure {
  int result;
  const char* logText;
  int statusCode;
};
// Each transmission result maps to one log text and one local status code.
constexpr std::array<SendFailure, 4> kSendFailures = {{
    {kTransmitRefused, "ECONNREFUSED! ", 403},
    {kTransmitHostDown, "EHOSTDOWN! ", 408},
    {kTransmitNoRoute, "EHOSTUNREACH! ", 404},
    {kTransmitTooLarge, "message too large, not sent! ", 513},
}};
constexpr SendFailure kUnknownFailure = {-1, "ERROR!!!", 400};

const SendFailure& failureFor(int result) {
  auto it = std::find_if(kSendFailures.begin(), kSendFailures.end(),
                         [result](const SendFailure& f) { return f.result == result; });
  // For example, result 3 finds the no-route entry and answers 404, while result 7 or -5 falls
  // through to kUnknownFailure and answers 400.
  return it != kSendFailures.end() ? *it : kUnknownFailure;
}

// A request other than ACK waits for an answer, and gets a local one when none comes.
bool expectsAnswer(SipMethodType type) { return type != SIP_STATUS && type != SIP_ACK; }

}  // namespace

SipRetransmitter::SipRetransmitter(ReceivedQueue& received, TransmitFunction transmit, SipTransactionGC& collector,
                                   RetransmitTimers timers)
    : received_(received), transmit_(std::move(transmit)), collector_(collector), timers_(timers) {
  // The body runs after every member is built, including sendQueue_ and thread_, so the loop reads
  // nothing uninitialised.
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), kThreadName);
}

SipRetransmitter::~SipRetransmitter() { stop(); }

void SipRetransmitter::stop() {
  {
    std::unique_lock guard(unsentLock_);
    // Waits at most kStopFlushLimit for the loop to take each handed-over container once; after
    // that the loop ends even if some were never sent.
    allSentOnce_.wait_for(guard, kStopFlushLimit, [this] { return unsent_ == 0; });
  }
  // The flag is set before the shutdown, so the loop breaks on any item it still gets after this
  // point.
  stop_.store(true);
  sendQueue_.shutdown();
  if (thread_.joinable()) thread_.join();
}

void SipRetransmitter::send(const SipMsgContainerPtr& container) {
  if (!container) return;
  // pending_ lasts until finish, while unsent_ lasts only until the first pass, and stop waits
  // only on the latter.
  ++pending_;
  {
    std::lock_guard guard(unsentLock_);
    ++unsent_;
  }
  sendQueue_.add(std::make_unique<RetransmitContents>(container));
}

void SipRetransmitter::run() {
  while (std::optional<Item> next = sendQueue_.getNext()) {
    if (stop_.load()) break;
    RetransmitContents& contents = **next;
    // started makes markTakenOnce run once per container, after its first transmission has
    // happened.
    const bool first = !contents.started;
    contents.started = true;
    int count = contents.container->getRetransmissionCount();
    // A count of 0 arrives after the last copy's trailing interval, after a failure, or after a
    // store stopped or dropped the container.
    if (count > 0) {
      transmit(contents, count);
      // Requeued even with interval 0, so that the next pass runs finish.
      sendQueue_.addDelayMs(std::move(*next), contents.interval);
    } else {
      finish(contents);
    }
    if (first) markTakenOnce();
  }
}

void SipRetransmitter::transmit(RetransmitContents& contents, int count) {
  SipMsgContainer& container = *contents.container;
  const SipMethodType type = container.getType();
  const int result = transmit_(container);
  const bool failed = result != kTransmitSent;
  if (failed) {
    const SendFailure& failure = failureFor(result);
    Log(kSendLogChannel, LOG_ERROR, "%s", failure.logText);
    // Nothing answers an ACK (its message is gone by now anyway), nor a response.
    if (expectsAnswer(type)) answerLocally(container, failure.statusCode, {}, received_);
  }
  // Marks that the last copy went out without failing; finish answers 408 only if no answer
  // stopped the container in between.
  if (count == 1 && !failed) contents.timedOut = true;
  // A failure forces 0, so the next pass finishes with no further tries.
  const int left = container.updateRetransmissionCount(failed ? 0 : count - 1);
  // After its last copy a request still waits one interval, so an answer to that copy counts.
  const bool awaitAnswer = contents.timedOut && expectsAnswer(type) && !container.isRetransmissionStopped();
  // With a first timer of 500 ms and a cap of 4 s, the intervals run 500, 1000, 2000, 4000, 4000;
  // 0 sends the item straight to finish.
  contents.interval = left != 0 || awaitAnswer ? nextInterval(contents.interval) : std::chrono::milliseconds(0);
}

void SipRetransmitter::finish(RetransmitContents& contents) {
  const SipMsgContainerPtr& container = contents.container;
  const SipMethodType type = container->getType();
  if (contents.timedOut && expectsAnswer(type) && !container->isRetransmissionStopped()) {
    answerLocally(*container, kTimeoutStatus, {}, received_);
  }
  // A container without an owner goes at once, and any other type than INVITE in a store is kept
  // kLongDelay.
  if (!container->getOwner()) {
    collector_.collect(container, kImmediateDelay);
  } else if (type != SIP_INVITE) {
    collector_.collect(container, kLongDelay);
  }
  // An INVITE in a store is collected by the store once its final response is in.
  --pending_;
}

void SipRetransmitter::markTakenOnce() {
  std::lock_guard guard(unsentLock_);
  if (--unsent_ == 0) allSentOnce_.notify_all();
}

std::chrono::milliseconds SipRetransmitter::nextInterval(std::chrono::milliseconds interval) const {
  // An interval of 0 means no transmission has waited yet.
  if (interval.count() == 0) return timers_.first;
  return std::min(interval * 2, timers_.cap);
}

}  // namespace vx
