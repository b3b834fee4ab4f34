/*
 * Checks orderSrvRecords, which groups records by ascending priority and orders each group by
 * weight. An injected SrvDraw makes the order fixed for any draw value, a seeded draw tests the
 * weighting by statistics, and very large weights must still place every record. It also checks
 * the text that describeSrvRecords produces.
 */
#include "transport/dns/SrvRecord.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vx {
namespace {

// Lets a test build records from brace lists of target, port, priority and weight.
std::vector<SrvRecord> records(std::initializer_list<SrvRecord> list) { return list; }

// Joins the targets, so an order of one-letter targets reads as a string such as "cdbfae".
std::string targets(const std::vector<SrvRecord>& list) {
  std::string text;
  for (const SrvRecord& record : list) text += record.target.str();
  return text;
}

// Priority 10 holds b (100), c (0), d (0) and f (300); priority 20 holds a (0) and e (5).
const std::vector<SrvRecord> kMixed = records({
    {"a", 5060, 20, 0},
    {"b", 5060, 10, 100},
    {"c", 5060, 10, 0},
    {"d", 5060, 10, 0},
    {"e", 5060, 20, 5},
    {"f", 5060, 10, 300},
});

// Whatever the draw gives, even numbers outside 1..sum, the order is priority by priority,
// weight 0 first, every record exactly once. The old draw could loop forever instead.
TEST(SrvRecordTest, PriorityGroupsInOrderWeightZeroFirstWhateverTheDraw) {
  // In every case c and d (weight 0) open priority 10 and a then e close the list. A draw of 0 or
  // 1 puts b before f, while the upper bound or anything beyond it puts f before b.
  struct Case {
    const char* name;
    SrvDraw draw;
    const char* order;
  } cases[] = {
      {"lowest draw", [](std::uint64_t) { return std::uint64_t{1}; }, "cdbfae"},
      {"highest draw", [](std::uint64_t upper) { return upper; }, "cdfbae"},
      {"zero", [](std::uint64_t) { return std::uint64_t{0}; }, "cdbfae"},
      {"past the sum", [](std::uint64_t upper) { return upper + 1000; }, "cdfbae"},
      {"largest value", [](std::uint64_t) { return ~std::uint64_t{0}; }, "cdfbae"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SrvRecord> list = kMixed;
    orderSrvRecords(list, c.draw);
    EXPECT_EQ(targets(list), c.order);
  }
}

TEST(SrvRecordTest, DrawIsWeightedOverTheWeightsLeft) {
  // A fixed seed makes the statistical check give the same result on every run.
  std::mt19937_64 generator(20240611);
  // Uniform over 1..upper, the range the orderer asks for.
  SrvDraw draw = [&](std::uint64_t upper) { return std::uniform_int_distribution<std::uint64_t>(1, upper)(generator); };
  constexpr int kRounds = 8000;
  int heavyFirst = 0;
  for (int i = 0; i < kRounds; ++i) {
    std::vector<SrvRecord> list = records({{"light", 5060, 10, 100}, {"heavy", 5060, 10, 300}});
    orderSrvRecords(list, draw);
    ASSERT_EQ(list.size(), 2u);
    if (list.front().target == "heavy") ++heavyFirst;
  }
  // heavy should come first with probability 300 / (100 + 300) = 0.75; 8000 rounds keep the result
  // within 0.03 of that.
  EXPECT_NEAR(static_cast<double>(heavyFirst) / kRounds, 0.75, 0.03);
}

TEST(SrvRecordTest, ManyRecordsOfTheLargestWeightAreAllTaken) {
  std::vector<SrvRecord> list;
  // 300 records of weight 65535 spread over priorities 0, 1 and 2, ordered with the default draw.
  for (int i = 0; i < 300; ++i) list.push_back({Data(std::to_string(i)), 5060, static_cast<std::uint16_t>(i % 3), 65535});
  orderSrvRecords(list);
  ASSERT_EQ(list.size(), 300u);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](const SrvRecord& a, const SrvRecord& b) { return a.priority < b.priority; }));
  std::vector<int> seen;
  for (const SrvRecord& record : list) seen.push_back(record.target.toInt());
  std::sort(seen.begin(), seen.end());
  // After sorting, every target 0..299 appears exactly once, so no record was lost or repeated.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(seen[i], i);
}

TEST(SrvRecordTest, DescriptionListsTargetPortPriorityAndWeight) {
  EXPECT_EQ(describeSrvRecords(records({{"sip1.example.test", 5070, 10, 0}, {"sip2.example.test", 5080, 20, 60}})),
            "sip1.example.test:5070(P=10,W=0),sip2.example.test:5080(P=20,W=60)");
  // An empty list describes as an empty string.
  EXPECT_EQ(describeSrvRecords({}), "");
}

}  // namespace
}  // namespace vx
