#include "transport/transaction/TransactionHash.hpp"

#include <algorithm>

#include "runtime/log/Log.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

TransactionHash::TransactionHash(std::size_t requestedSize) { rebuild(requestedSize); }

std::uint32_t TransactionHash::hashOf(std::string_view key) {
  std::uint32_t h = 0;
  for (char c : key) h = h * 5 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  return h == 0 ? 1 : h;
}

std::uint32_t TransactionHash::bucketCountFor(std::size_t requestedSize) {
  for (std::uint32_t prime : transaction::kHashPrimes) {
    if (prime > requestedSize) return prime;
  }
  return transaction::kHashPrimes.back();
}

TransactionNode* TransactionHash::find(std::string_view key) const {
  for (const auto& node : buckets_[bucketOf(key)]) {
    if (node->key.view() == key) return node.get();
  }
  return nullptr;
}

TransactionNode& TransactionHash::findOrInsert(const Data& key) {
  if (TransactionNode* found = find(key.view())) return *found;
  ++entries_;
  if (entries_ >= buckets_.size() && bucketCountFor(entries_) != buckets_.size()) rebuild(entries_);
  std::size_t index = bucketOf(key.view());
  Bucket& bucket = buckets_[index];
  if (!bucket.empty()) {
    Log(transaction::kLogChannel, LOG_TRACE, "%s[%s] at bucket #%d, contention list size:%d",
        "contention for Level-I key", key.text(), static_cast<int>(index),
        static_cast<int>(std::distance(bucket.begin(), bucket.end())));
  }
  auto node = std::make_unique<TransactionNode>();
  node->key = key;
  bucket.push_front(std::move(node));
  return *bucket.front();
}

void TransactionHash::erase(TransactionNode* node) {
  Bucket& bucket = buckets_[bucketOf(node->key.view())];
  auto before = bucket.before_begin();
  for (auto it = bucket.begin(); it != bucket.end(); before = it++) {
    if (it->get() == node) {
      bucket.erase_after(before);
      --entries_;
      return;
    }
  }
}

void TransactionHash::clear() {
  for (auto& bucket : buckets_) bucket.clear();
  entries_ = 0;
}

void TransactionHash::rebuild(std::size_t requestedSize) {
  std::vector<Bucket> old = std::move(buckets_);
  buckets_ = std::vector<Bucket>(bucketCountFor(requestedSize));
  for (auto& bucket : old) {
    while (!bucket.empty()) {
      auto node = std::move(bucket.front());
      bucket.pop_front();
      buckets_[bucketOf(node->key.view())].push_front(std::move(node));
    }
  }
}

}  // namespace vx
