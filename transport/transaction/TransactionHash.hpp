#pragma once
// TransactionHash: the first level of a store, call legs hashed into buckets whose count
// grows by prime steps as the table fills.
//
// Keys come from the network, so the bucket index is a keyed hash (SipHash-2-4) under a seed
// drawn once per process: a peer cannot choose Call-IDs that share a bucket, and a walk stays
// short however the keys were made.
//
// The hash holds no lock of its own: its store guards it and everything below it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <list>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "sip/data/Data.hpp"
#include "transport/transaction/SipMsgContainer.hpp"

namespace vx {

struct TransactionNode;
struct CSeqEntry;

// The third level: one method of one CSeq number, with the request and its final response.
struct TransactionItem {
  Data method;
  SipMsgContainerPtr request;
  SipMsgContainerPtr response;
  // The last provisional answer sent to a received INVITE, sent again when the INVITE is.
  SipMsgContainerPtr provisional;
  // The collector tick of the last sign of the transaction, for collecting one left unanswered.
  std::uint64_t lastActivity = 0;
  CSeqEntry* entry = nullptr;
  // The address (IPv4, network order; 0 when unknown) charged with the item, and the bytes its
  // request and its answer are charged: see SipTransactionDB.
  std::uint32_t source = 0;
  std::size_t requestBytes = 0;
  std::size_t answerBytes = 0;

  bool empty() const { return !request && !response; }
};

// The second level: one CSeq number.
struct CSeqEntry {
  Data cseq;
  std::list<std::unique_ptr<TransactionItem>> items;
  TransactionNode* node = nullptr;
};

// The first level: one call leg. Its CSeq numbers are ordered, so that a peer sending many
// numbers on one call leg costs a logarithmic search each, not a walk.
struct TransactionNode {
  Data key;
  std::map<Data, std::unique_ptr<CSeqEntry>> entries;
};

class TransactionHash {
 public:
  // The SipHash key.
  using Seed = std::array<std::uint64_t, 2>;

  // Under the process's seed.
  explicit TransactionHash(std::size_t requestedSize);
  TransactionHash(std::size_t requestedSize, const Seed& seed);

  // The seed every store of this process uses, drawn from the kernel on first use.
  static const Seed& processSeed();
  // SipHash-2-4 of the key under the seed.
  static std::uint64_t hashOf(std::string_view key, const Seed& seed);
  // The first prime bucket count above the requested size, the largest when none is.
  static std::uint32_t bucketCountFor(std::size_t requestedSize);

  std::size_t bucketOf(std::string_view key) const { return hashOf(key, seed_) % buckets_.size(); }
  std::size_t bucketCount() const { return buckets_.size(); }
  std::size_t size() const { return entries_; }
  // The most nodes one bucket holds: what the longest lookup walks.
  std::size_t longestChain() const;

  TransactionNode* find(std::string_view key) const;
  TransactionNode& findOrInsert(const Data& key);
  void erase(TransactionNode* node);
  void clear();

  // Calls f on every node.
  template <typename F>
  void forEach(F&& f) const {
    for (const auto& bucket : buckets_) {
      for (const auto& node : bucket) f(*node);
    }
  }

 private:
  using Bucket = std::forward_list<std::unique_ptr<TransactionNode>>;
  void rebuild(std::size_t requestedSize);

  Seed seed_;
  std::vector<Bucket> buckets_;
  std::size_t entries_ = 0;
};

}  // namespace vx
