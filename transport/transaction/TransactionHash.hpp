#pragma once
// TransactionHash: the first level of a store, call legs hashed into buckets whose count
// grows by prime steps as the table fills.
//
// The hash holds no lock of its own: its store guards it and everything below it.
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
  CSeqEntry* entry = nullptr;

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
  explicit TransactionHash(std::size_t requestedSize);

  // h = h * 5 + each byte taken as signed, wrapping in 32 bits; a sum of 0 counts as 1.
  static std::uint32_t hashOf(std::string_view key);
  // The first prime bucket count above the requested size, the largest when none is.
  static std::uint32_t bucketCountFor(std::size_t requestedSize);

  std::size_t bucketOf(std::string_view key) const { return hashOf(key) % buckets_.size(); }
  std::size_t bucketCount() const { return buckets_.size(); }
  std::size_t size() const { return entries_; }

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

  std::vector<Bucket> buckets_;
  std::size_t entries_ = 0;
};

}  // namespace vx
