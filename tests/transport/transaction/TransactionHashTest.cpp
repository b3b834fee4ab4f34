// The transaction hash and keys: the hash sum, bucket counts and growth, and what a key reads.
#include "transport/transaction/TransactionHash.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runtime/log/LogConfig.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/transport/transaction/TransactionTestSupport.hpp"
#include "transport/transaction/TransactionKey.hpp"

namespace vx {
namespace {

TEST(TransactionHashTest, SumsBytesAsSignedTimesFive) {
  struct Case {
    std::string key;
    std::uint32_t hash;
  };
  const Case cases[] = {
      {"a", 97},
      {"ab", 97 * 5 + 98},
      {"\xff", 0xFFFFFFFFu},           // a high byte counts as negative
      {"\x01\xff", 5u - 1u},
      {"", 1},                          // a sum of 0 counts as 1
      {"\x05\xe7", 1},                  // 25 - 25 = 0 as well
  };
  for (const Case& c : cases) EXPECT_EQ(TransactionHash::hashOf(c.key), c.hash) << c.key;
}

TEST(TransactionHashTest, AKeyWhoseSumIsZeroGoesToBucketOne) {
  TransactionHash hash(100);
  EXPECT_EQ(hash.bucketOf(std::string("\x05\xe7")), 1u);
  TransactionNode& node = hash.findOrInsert(Data("\x05\xe7"));
  EXPECT_EQ(hash.find("\x05\xe7"), &node);
}

TEST(TransactionHashTest, BucketCountsAreTheNextPrime) {
  struct Case {
    std::size_t requested;
    std::uint32_t buckets;
  };
  const Case cases[] = {{0, 1543}, {100, 1543}, {1543, 3079}, {3078, 3079}, {49157, 98317}, {98317, 98317},
                        {1000000, 98317}};
  for (const Case& c : cases) EXPECT_EQ(TransactionHash::bucketCountFor(c.requested), c.buckets) << c.requested;
  EXPECT_EQ(TransactionHash(100).bucketCount(), 1543u);
}

TEST(TransactionHashTest, GrowsWhenFullAndKeepsEveryNode) {
  TransactionHash hash(100);
  std::vector<TransactionNode*> nodes;
  for (int i = 0; i < 1543; ++i) nodes.push_back(&hash.findOrInsert(Data("leg-" + std::to_string(i))));
  EXPECT_EQ(hash.size(), 1543u);
  EXPECT_EQ(hash.bucketCount(), 3079u);
  for (int i = 0; i < 1543; ++i) ASSERT_EQ(hash.find("leg-" + std::to_string(i)), nodes[i]) << i;
  EXPECT_EQ(&hash.findOrInsert(Data("leg-7")), nodes[7]);
  EXPECT_EQ(hash.size(), 1543u);
  hash.erase(nodes[7]);
  EXPECT_EQ(hash.find("leg-7"), nullptr);
  EXPECT_EQ(hash.size(), 1542u);
}

TEST(TransactionHashTest, LogsContentionInABucket) {
  test::LogCapture capture(logconfig::kOutputDebugger);
  TransactionHash hash(100);
  // "a" sums to 97 and "2AA" to 1640 = 1543 + 97: one bucket.
  hash.findOrInsert(Data("a"));
  EXPECT_EQ(capture.text().find("contention"), std::string::npos);
  hash.findOrInsert(Data("2AA"));
  EXPECT_NE(capture.text().find("contention for Level-I key[2AA] at bucket #97, contention list size:1"),
            std::string::npos)
      << capture.text();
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
