// The transaction hash and keys: the keyed hash, its spread of chosen keys, growth, and what a key reads.
#include "transport/transaction/TransactionHash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/log/LogConfig.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/transport/transaction/TransactionTestSupport.hpp"
#include "transport/transaction/TransactionKey.hpp"

namespace vx {
namespace {

// Call-IDs a peer can make in bulk that an unkeyed "h * 5 + byte" sum puts in one bucket:
// "aq" and "bl" add the same to it, so every mix of the two pairs collides.
std::vector<std::string> collidingCallIds(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t n = 0; keys.size() < count; ++n) {
    std::string key = "call-";
    for (int bit = 0; bit < 16; ++bit) key += (n >> bit & 1) ? "bl" : "aq";
    keys.push_back(key);
  }
  return keys;
}

TEST(TransactionHashTest, IsSipHash24UnderItsSeed) {
  // The reference vectors: key 00..0f, messages 00..(n-1).
  TransactionHash::Seed seed{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  const Case cases[] = {{0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {8, 0x93f5f5799a932462ULL},
                        {15, 0xa129ca6149be45e5ULL}};
  std::string message;
  for (int i = 0; i < 16; ++i) message += static_cast<char>(i);
  for (const Case& c : cases) {
    EXPECT_EQ(TransactionHash::hashOf(std::string_view(message).substr(0, c.length), seed), c.hash) << c.length;
  }
}

TEST(TransactionHashTest, KeysMadeToCollideStillSpreadOverTheBuckets) {
  const std::vector<std::string> keys = collidingCallIds(8000);
  TransactionHash hash(100);
  for (const std::string& key : keys) hash.findOrInsert(Data(key));
  ASSERT_EQ(hash.size(), keys.size());
  // Each lookup walks one bucket: with the keyed hash that is a handful of nodes, where the
  // plain sum would walk all 8000 on every insert.
  EXPECT_LE(hash.longestChain(), 12u);
  for (const std::string& key : keys) ASSERT_NE(hash.find(key), nullptr) << key;
}

TEST(TransactionHashTest, TheSeedDecidesTheBucket) {
  // Two processes (two seeds) place the same keys differently, so no list of keys collides everywhere.
  TransactionHash first(100, {1, 2});
  TransactionHash second(100, {3, 4});
  std::size_t same = 0;
  for (const std::string& key : collidingCallIds(1000)) same += first.bucketOf(key) == second.bucketOf(key);
  EXPECT_LT(same, 20u);
  EXPECT_EQ(TransactionHash::processSeed(), TransactionHash::processSeed());
  EXPECT_NE(TransactionHash::processSeed(), (TransactionHash::Seed{0, 0}));
}

TEST(TransactionHashTest, GrowsWhenFullAndKeepsEveryNode) {
  TransactionHash hash(100);
  const std::size_t initialBuckets = hash.bucketCount();
  std::vector<TransactionNode*> nodes;
  for (std::size_t i = 0; i < initialBuckets; ++i) nodes.push_back(&hash.findOrInsert(Data("leg-" + std::to_string(i))));
  EXPECT_EQ(hash.size(), initialBuckets);
  EXPECT_GT(hash.bucketCount(), initialBuckets);
  for (std::size_t i = 0; i < initialBuckets; ++i) ASSERT_EQ(hash.find("leg-" + std::to_string(i)), nodes[i]) << i;
  EXPECT_EQ(&hash.findOrInsert(Data("leg-7")), nodes[7]);
  EXPECT_EQ(hash.size(), initialBuckets);
  hash.erase(nodes[7]);
  EXPECT_EQ(hash.find("leg-7"), nullptr);
  EXPECT_EQ(hash.size(), initialBuckets - 1);
}

TEST(TransactionHashTest, LogsContentionInABucket) {
  test::LogCapture capture(logconfig::kOutputDebugger);
  TransactionHash hash(100);
  // Keys go in until one lands in a bucket already used.
  std::vector<bool> used(hash.bucketCount());
  std::string key;
  for (int i = 0;; ++i) {
    key = "leg-" + std::to_string(i);
    std::size_t bucket = hash.bucketOf(key);
    if (used[bucket]) {
      EXPECT_EQ(capture.text().find("contention"), std::string::npos);
      hash.findOrInsert(Data(key));
      EXPECT_NE(capture.text().find("contention for Level-I key[" + key + "] at bucket #" + std::to_string(bucket) +
                                    ", contention list size:1"),
                std::string::npos)
          << capture.text();
      return;
    }
    used[bucket] = true;
    hash.findOrInsert(Data(key));
  }
}

TEST(TransactionKeyTest, ReadsCallLegCSeqNumberAndMethod) {
  Sptr<SipMsg> invite = test::decodeText(test::readTransactionFixture("invite.sip"));
  TransactionKey key(*invite);
  EXPECT_EQ(key.first, Data("sip:bob@biloxi.example.comsip:alice@atlanta.example.com"
                            "3848276298220188511@atlanta.example.com"));
  EXPECT_EQ(key.second, Data("1"));
  EXPECT_EQ(key.third, Data("INVITE"));
  // Tags and the response status do not change the key.
  Sptr<SipMsg> response = test::decodeText(test::responseText(test::readTransactionFixture("invite.sip"), 180));
  EXPECT_EQ(TransactionKey(*response).first, key.first);
}

TEST(TransactionKeyTest, MissingAddressesReadAsInvalidAndAreNotAdded) {
  Sptr<SipMsg> bare = test::decodeText("OPTIONS sip:a@b SIP/2.0\r\nCall-ID: x\r\nCSeq: 4 OPTIONS\r\n\r\n");
  TransactionKey key(*bare);
  EXPECT_EQ(key.first, Data("invalid-urlinvalid-urlx"));
  EXPECT_EQ(key.second, Data("4"));
  EXPECT_EQ(bare->getNumHeaders(SIP_TO_HDR), 0);
  EXPECT_EQ(bare->getNumHeaders(SIP_FROM_HDR), 0);
}

}  // namespace
}  // namespace vx
