#pragma once
// SipTransactionDB: the base of the two transaction stores. Every request and its final
// response are kept by call leg, CSeq number and method until the collector takes them.
//
// One lock guards the whole store: the hash, its nodes, entries and items, and the item links
// of the containers. While it is held only a container's lock or the collector's lock may be
// taken; the collector calls back (release) without holding its own.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "sip/message/SipMsg.hpp"
#include "transport/transaction/SipMsgContainer.hpp"
#include "transport/transaction/SipTransactionGC.hpp"
#include "transport/transaction/TransactionHash.hpp"
#include "transport/transaction/TransactionKey.hpp"

namespace vx {

class SipTransactionDB {
 public:
  explicit SipTransactionDB(SipTransactionGC& collector = SipTransactionGC::instance());
  // Takes its containers back from the collector and unlinks every container it still holds.
  virtual ~SipTransactionDB();
  SipTransactionDB(const SipTransactionDB&) = delete;
  SipTransactionDB& operator=(const SipTransactionDB&) = delete;

  // The container to send for an outgoing message. The destination is set before the container
  // is stored, so a repeat answered from the store at once already knows where to go.
  virtual SipMsgContainerPtr processSend(const Sptr<SipMsg>& msg, const HostAddress& destination = HostAddress()) = 0;
  // The messages to deliver for a received container, or none: the container is then either
  // to be sent (it holds a stored answer) or to be dropped (it holds no text).
  virtual std::optional<SipMsgList> processReceive(const SipMsgContainerPtr& container) = 0;

  // Forgets the transaction of this request, so that the same request can be sent again as a
  // new one (failover to another server): its retransmission stops and its stored answer goes.
  bool removeTransaction(const SipMsg& request);

  // The collector's call: takes the container out of its item and removes what became empty.
  void release(SipMsgContainer& container);

  // Transactions (items) held, for tests and log lines.
  std::size_t transactionCount() const;
  // Bytes held as estimated: in all, and charged to one source address (IPv4, network order).
  std::size_t heldBytes() const;
  std::size_t heldBytes(std::uint32_t source) const;
  // The most call legs one bucket of the hash holds, for tests.
  std::size_t longestChain() const;

  // The process-wide transceiver mode; in mode 1 a 200 to INVITE counts as provisional.
  static void setTransceiverMode(int mode);
  static int transceiverMode();

 protected:
  // These run with lock_ held. A new item is charged to `source` with its bookkeeping.
  TransactionItem& findOrInsertItem(const TransactionKey& key, std::uint32_t source = 0);
  TransactionItem* findItem(const TransactionKey& key) const;
  // The item of another method under the same CSeq number.
  static TransactionItem* findSibling(const TransactionItem& item, SipMethodType method);
  void storeRequest(TransactionItem& item, const SipMsgContainerPtr& container);
  void storeResponse(TransactionItem& item, const SipMsgContainerPtr& container);
  void collect(const SipMsgContainerPtr& container, int delaySeconds) { collector_.collect(container, delaySeconds); }
  std::uint64_t now() const { return collector_.ticks(); }
  std::size_t itemCount() const { return items_; }
  // With lock_ held: what an item's request, or its answer (final or provisional), is charged now.
  void chargeRequest(TransactionItem& item, std::size_t bytes) { charge(item, item.requestBytes, bytes); }
  void chargeAnswer(TransactionItem& item, std::size_t bytes) { charge(item, item.answerBytes, bytes); }
  std::size_t bytesLocked() const { return bytes_; }
  std::size_t sourceBytesLocked(std::uint32_t source) const;
  // What a message held as text, and as a decoded message too when `decoded`, is estimated to cost.
  static std::size_t estimateBytes(std::size_t textBytes, bool decoded);
  // With lock_ held, when the collector comes for a container of an item: the collector ticks to
  // keep it longer, 0 to let it go now. Only a store of received INVITEs keeps one longer: an
  // answered INVITE stays the long delay after its answer, an unanswered one until its
  // transaction has been quiet for 64 * T1. Not virtual: the collector may call it while a
  // derived store is being destroyed.
  int holdLonger(const SipMsgContainer& container, const TransactionItem& item) const;
  // Set by a store of received requests, before it is shared.
  bool holdsReceivedInvites_ = false;

  mutable std::mutex lock_;

 private:
  void removeItem(TransactionItem& item);
  void charge(TransactionItem& item, std::size_t& slot, std::size_t bytes);
  void addBytes(std::uint32_t source, std::size_t bytes);
  void removeBytes(std::uint32_t source, std::size_t bytes);

  SipTransactionGC& collector_;
  TransactionHash hash_;  // guarded by lock_
  std::size_t items_ = 0;  // guarded by lock_
  std::size_t bytes_ = 0;  // guarded by lock_: what every item is charged
  std::unordered_map<std::uint32_t, std::size_t> sourceBytes_;  // guarded by lock_; no zero entries
};

// Whether the CSeq method of an item is this method (method names ignore case).
bool isMethod(const TransactionItem& item, SipMethodType method);

}  // namespace vx
