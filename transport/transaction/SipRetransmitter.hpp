#pragma once
// SipRetransmitter: the send loop of the UDP transport. It transmits each queued container,
// repeats it on a doubling interval while its count lasts, and turns a send failure or an
// unanswered request into a local response on the received queue.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "transport/transaction/Fifo.hpp"
#include "transport/transaction/RetransmitContents.hpp"
#include "transport/transaction/SipMsgContainer.hpp"
#include "transport/transaction/SipTransactionGC.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

// Results of one transmission.
enum TransmitResult {
  kTransmitSent = 0,
  kTransmitRefused = 1,
  kTransmitHostDown = 2,
  kTransmitNoRoute = 3,
  // The text is longer than any peer, this side included, would take: it is never sent.
  kTransmitTooLarge = 4,
};

class SipRetransmitter {
 public:
  // Sends one container once, on the loop's thread, and gives a TransmitResult (any other value
  // is an unknown failure).
  using TransmitFunction = std::function<int(SipMsgContainer&)>;
  using ReceivedQueue = Fifo<SipMsgContainerPtr>;

  // Starts the loop's thread. The received queue must outlive this object.
  SipRetransmitter(ReceivedQueue& received, TransmitFunction transmit,
                   SipTransactionGC& collector = SipTransactionGC::instance(),
                   transaction::RetransmitTimers timers = {});
  // Stops and joins the thread. Messages handed over but not yet sent once still go out once
  // (an ACK sent just before shutdown is not lost); repeats still due are dropped.
  ~SipRetransmitter();
  SipRetransmitter(const SipRetransmitter&) = delete;
  SipRetransmitter& operator=(const SipRetransmitter&) = delete;

  // Queues the container for its first transmission, at once.
  void send(const SipMsgContainerPtr& container);
  void stop();

  // Containers queued and not yet done with (sent for the last time, and answered or timed out).
  std::size_t pending() const { return pending_.load(); }

 private:
  using Item = std::unique_ptr<RetransmitContents>;

  void run();
  void transmit(RetransmitContents& contents, int count);
  void finish(RetransmitContents& contents);
  void markTakenOnce();
  std::chrono::milliseconds nextInterval(std::chrono::milliseconds interval) const;

  ReceivedQueue& received_;
  const TransmitFunction transmit_;
  SipTransactionGC& collector_;
  const transaction::RetransmitTimers timers_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> pending_{0};
  std::mutex unsentLock_;
  std::condition_variable allSentOnce_;
  std::size_t unsent_ = 0;  // guarded by unsentLock_: handed over, not yet taken by the loop
  Fifo<Item> sendQueue_;
  std::thread thread_;
};

}  // namespace vx
