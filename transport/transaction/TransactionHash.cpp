/*
 * Stores call-leg nodes in a vector of singly linked buckets, picking a bucket by a keyed 64-bit
 * SipHash of the key text modulo the bucket count. findOrInsert grows the table through rebuild
 * when the entry count reaches the bucket count. find walks one bucket, comparing the full key
 * text.
 */
#include "transport/transaction/TransactionHash.hpp"

#include <algorithm>

#include "runtime/log/Log.hpp"
#include "runtime/log/LogLazy.hpp"
#include "sip/data/CryptoRandom.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // One message word per compression, with two rounds each.
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
};

// Bytes are read as little-endian, so the hash is the same on any host; n is at most 8.
std::uint64_t readLittleEndian(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return m;
}

}  // namespace

TransactionHash::TransactionHash(std::size_t requestedSize) : TransactionHash(requestedSize, processSeed()) {}

TransactionHash::TransactionHash(std::size_t requestedSize, const Seed& seed) : seed_(seed) { rebuild(requestedSize); }

const TransactionHash::Seed& TransactionHash::processSeed() {
  static const Seed seed = [] {
    Seed drawn{};
    CryptoRandom::getRandom(drawn.data(), sizeof drawn);
    return drawn;
  }();
  return seed;
}

std::uint64_t TransactionHash::hashOf(std::string_view key, const Seed& seed) {
  SipState s{seed[0] ^ 0x736f6d6570736575ULL, seed[1] ^ 0x646f72616e646f6dULL, seed[0] ^ 0x6c7967656e657261ULL,
             seed[1] ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  std::size_t left = key.size();
  for (; left >= 8; left -= 8, p += 8) s.absorb(readLittleEndian(p, 8));
  // The last word holds the 0 to 7 trailing bytes, with the key length's low byte at the top. An
  // 11-byte key absorbs one full word, then 3 bytes with 11 in the top byte.
  s.absorb(readLittleEndian(p, left) | (static_cast<std::uint64_t>(key.size() & 0xFF) << 56));
  s.v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// A request of 100 gives 1543 and 2000 gives 3079; anything at 98317 or more stays at 98317.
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
  // The 1543rd node in 1543 buckets rebuilds to 3079. At the largest prime, bucketCountFor returns
  // the same count, so chains just lengthen.
  if (entries_ >= buckets_.size() && bucketCountFor(entries_) != buckets_.size()) rebuild(entries_);
  // Taken after any rebuild, since the bucket count may have changed.
  std::size_t index = bucketOf(key.view());
  Bucket& bucket = buckets_[index];
  if (!bucket.empty()) {
    VX_LOG(transaction::kLogChannel, LOG_TRACE, "%s[%s] at bucket #%d, contention list size:%d",
           "contention for Level-I key", key.text(), static_cast<int>(index),
           static_cast<int>(std::distance(bucket.begin(), bucket.end())));
  }
  auto node = std::make_unique<TransactionNode>();
  node->key = key;
  bucket.push_front(std::move(node));
  return *bucket.front();
}

// A node not in its bucket leaves the table and its count unchanged; a found one is destroyed
// along with its entries.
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

std::size_t TransactionHash::longestChain() const {
  std::size_t longest = 0;
  for (const auto& bucket : buckets_) {
    longest = std::max(longest, static_cast<std::size_t>(std::distance(bucket.begin(), bucket.end())));
  }
  return longest;
}

void TransactionHash::clear() {
  for (auto& bucket : buckets_) bucket.clear();
  entries_ = 0;
}

// Nodes move as unique_ptrs, so pointers to them held by CSeq entries stay valid.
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
