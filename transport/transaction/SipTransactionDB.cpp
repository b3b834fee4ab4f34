/*
 * Keeps transactions in three levels: a hash node for the first key part, a CSeq entry for the
 * second, and one item per method holding a request and a response container. Every change happens
 * under lock_, and a byte account per source moves with it. Each item is charged a fixed overhead
 * when it is created, then its request and answer bytes, and removeItem returns all of them.
 * Containers point back to their item and store through setOwner. release either reschedules a
 * container through holdLonger, or detaches it and prunes the empty item, entry and node.
 */
#include "transport/transaction/SipTransactionDB.hpp"

#include <algorithm>
#include <atomic>

#include "runtime/log/Log.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

namespace {
// One mode shared by every store, atomic so it can be set from any thread.
std::atomic<int> gTransceiverMode{0};
}

bool isMethod(const TransactionItem& item, SipMethodType method) { return methodFromText(item.method.view()) == method; }

SipTransactionDB::SipTransactionDB(SipTransactionGC& collector)
    : collector_(collector), hash_(transaction::kInitialHashSize) {}

SipTransactionDB::~SipTransactionDB() {
  {
    std::lock_guard guard(lock_);
    hash_.forEach([](const TransactionNode& node) {
      for (const auto& [cseq, entry] : node.entries) {
        for (const auto& item : entry->items) {
          // Owners are cleared under the lock first, so that containers still held by the sender
          // or the collector stop pointing into this store before purge drops its pending
          // collections.
          if (item->request) item->request->setOwner(nullptr, nullptr);
          if (item->response) item->response->setOwner(nullptr, nullptr);
        }
      }
    });
  }
  collector_.purge(this);
}

void SipTransactionDB::setTransceiverMode(int mode) { gTransceiverMode.store(mode); }
int SipTransactionDB::transceiverMode() { return gTransceiverMode.load(); }

TransactionItem& SipTransactionDB::findOrInsertItem(const TransactionKey& key, std::uint32_t source) {
  TransactionNode& node = hash_.findOrInsert(key.first);
  // operator[] leaves an empty slot for a new CSeq, which is filled just below.
  std::unique_ptr<CSeqEntry>& entry = node.entries[key.second];
  if (!entry) {
    entry = std::make_unique<CSeqEntry>();
    entry->cseq = key.second;
    entry->node = &node;
  }
  // Within a CSeq entry there is at most one item per method, so an INVITE and an ACK or CANCEL
  // with the same CSeq are siblings.
  for (const auto& item : entry->items) {
    if (item->method == key.third) return *item;
  }
  entry->items.push_back(std::make_unique<TransactionItem>());
  TransactionItem& item = *entry->items.back();
  item.method = key.third;
  item.entry = entry.get();
  item.lastActivity = now();
  item.source = source;
  // The overhead is charged when the item is created, so an item with neither message still counts
  // against its source.
  addBytes(source, transaction::kTransactionOverheadBytes);
  ++items_;
  return item;
}

TransactionItem* SipTransactionDB::findItem(const TransactionKey& key) const {
  TransactionNode* node = hash_.find(key.first.view());
  if (!node) return nullptr;
  auto entry = node->entries.find(key.second);
  if (entry == node->entries.end()) return nullptr;
  for (const auto& item : entry->second->items) {
    if (item->method == key.third) return item.get();
  }
  return nullptr;
}

TransactionItem* SipTransactionDB::findSibling(const TransactionItem& item, SipMethodType method) {
  for (const auto& other : item.entry->items) {
    // Returns the first match in list order, never the item itself.
    if (other.get() != &item && isMethod(*other, method)) return other.get();
  }
  return nullptr;
}

void SipTransactionDB::storeRequest(TransactionItem& item, const SipMsgContainerPtr& container) {
  item.request = container;
  container->setOwner(&item, this);
}

void SipTransactionDB::storeResponse(TransactionItem& item, const SipMsgContainerPtr& container) {
  item.response = container;
  container->setOwner(&item, this);
}

bool SipTransactionDB::removeTransaction(const SipMsg& request) {
  TransactionKey key(request);
  std::lock_guard guard(lock_);
  TransactionItem* item = findItem(key);
  if (!item) return false;
  for (const SipMsgContainerPtr& container : {item->request, item->response}) {
    if (!container) continue;
    // Stopped before being detached, so a send queue that still holds the container finishes
    // without a local 408.
    container->stopRetransmission();
    container->setOwner(nullptr, nullptr);
  }
  item->request.reset();
  item->response.reset();
  removeItem(*item);
  return true;
}

void SipTransactionDB::release(SipMsgContainer& container) {
  std::lock_guard guard(lock_);
  TransactionItem* item = container.getOwner();
  if (!item) return;
  if (int longer = holdLonger(container, *item); longer > 0) {
    // Taken again by the collector once the time is up: a delay d is collected 2 ticks after it.
    container.unmarkCollected();
    // For example, holdLonger 10 schedules delay 8, taken at 10; holdLonger 1 gives max(-1, 0) =
    // 0.
    collect(item->request.get() == &container ? item->request : item->response, std::max(longer - 2, 0));
    return;
  }
  if (item->request.get() == &container) {
    item->request.reset();
    // Clearing the slot and charging 0 gives back the request bytes.
    chargeRequest(*item, 0);
  } else if (item->response.get() == &container) {
    item->response.reset();
    chargeAnswer(*item, 0);
  } else {
    Log(transaction::kLogChannel, LOG_ERROR, "Dangling item:[%s]", container.describe().text());
  }
  container.setOwner(nullptr, nullptr);
  // The empty item goes, which may take its entry and its node with it.
  if (item->empty()) removeItem(*item);
}

void SipTransactionDB::removeItem(TransactionItem& item) {
  CSeqEntry* entry = item.entry;
  TransactionNode* node = entry->node;
  removeBytes(item.source, transaction::kTransactionOverheadBytes + item.requestBytes + item.answerBytes);
  entry->items.remove_if([&item](const auto& p) { return p.get() == &item; });
  --items_;
  if (!entry->items.empty()) return;
  // Copied because erasing the entry destroys the key it holds.
  Data cseq = entry->cseq;  // the entry, and its text, go with the erase
  node->entries.erase(cseq);
  if (node->entries.empty()) hash_.erase(node);
}

void SipTransactionDB::charge(TransactionItem& item, std::size_t& slot, std::size_t bytes) {
  removeBytes(item.source, slot);
  // Replaces the old charge: a slot of 300 charged 0 removes 300 and adds nothing.
  slot = bytes;
  addBytes(item.source, bytes);
}

void SipTransactionDB::addBytes(std::uint32_t source, std::size_t bytes) {
  // Skipping zero keeps sources with nothing held out of the map.
  if (bytes == 0) return;
  bytes_ += bytes;
  sourceBytes_[source] += bytes;
}

void SipTransactionDB::removeBytes(std::uint32_t source, std::size_t bytes) {
  if (bytes == 0) return;
  bytes_ -= bytes;
  auto held = sourceBytes_.find(source);
  held->second -= bytes;
  // A source at zero leaves the map, so sourceBytesLocked then returns 0 through end.
  if (held->second == 0) sourceBytes_.erase(held);
}

std::size_t SipTransactionDB::sourceBytesLocked(std::uint32_t source) const {
  auto held = sourceBytes_.find(source);
  return held == sourceBytes_.end() ? 0 : held->second;
}

std::size_t SipTransactionDB::estimateBytes(std::size_t textBytes, bool decoded) {
  // With kDecodedBytesPerTextByte 3, 1000 text bytes cost 4000 when a decoded message is kept and
  // 1000 when it is not.
  return textBytes * (decoded ? 1 + transaction::kDecodedBytesPerTextByte : 1);
}

std::size_t SipTransactionDB::heldBytes() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

std::size_t SipTransactionDB::heldBytes(std::uint32_t source) const {
  std::lock_guard guard(lock_);
  return sourceBytesLocked(source);
}

int SipTransactionDB::holdLonger(const SipMsgContainer& container, const TransactionItem& item) const {
  // Only a received INVITE's request in a store that holds them is kept longer: kLongDelay once
  // answered, kUnansweredInviteDelay before, counted from lastActivity.
  if (!holdsReceivedInvites_ || item.request.get() != &container || !isMethod(item, SIP_INVITE)) return 0;
  const std::uint64_t hold = item.response ? transaction::kLongDelay : transaction::kUnansweredInviteDelay;
  const std::uint64_t due = item.lastActivity + hold;
  const std::uint64_t at = now();
  // For example, lastActivity 100, hold 64 and now 150 leave 14; once due, the result is 0.
  return due <= at ? 0 : static_cast<int>(due - at);
}

std::size_t SipTransactionDB::longestChain() const {
  std::lock_guard guard(lock_);
  return hash_.longestChain();
}

std::size_t SipTransactionDB::transactionCount() const {
  std::lock_guard guard(lock_);
  std::size_t n = 0;
  // Walks every node rather than reading items_.
  hash_.forEach([&n](const TransactionNode& node) {
    for (const auto& [cseq, entry] : node.entries) n += entry->items.size();
  });
  return n;
}

}  // namespace vx
