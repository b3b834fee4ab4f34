/*
 * Checks DownServerList against a clock the test moves by hand. An address marked down stays down
 * for 1800 seconds and is forgotten after that. Names are never stored but always count as down. A
 * full list is purged oldest first.
 */
#include "transport/dns/DownServerList.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

class DownServerListTest : public ::testing::Test {
 protected:
  std::int64_t now_ = 1000;
  // The list reads its time from now_, so expiry and purge ages follow whatever the test sets.
  DownServerList list_{[this] { return now_; }};
};

// Gives distinct dotted addresses for up to 65536 numbers; for example, 5000 gives 10.0.19.136.
Data address(int n) { return Data("10.0." + std::to_string(n / 256) + "." + std::to_string(n % 256)); }

TEST_F(DownServerListTest, AServerIsDownForThirtyMinutesThenTriedAgain) {
  list_.markDown("192.0.2.1");
  EXPECT_TRUE(list_.isDown("192.0.2.1"));
  EXPECT_FALSE(list_.isDown("192.0.2.2"));
  now_ += 1800;
  // At exactly 1800 seconds the entry still holds; one second more expires it.
  EXPECT_TRUE(list_.isDown("192.0.2.1"));
  now_ += 1;
  EXPECT_FALSE(list_.isDown("192.0.2.1"));
  EXPECT_EQ(list_.size(), 0u) << "the expired entry is removed";
}

TEST_F(DownServerListTest, OnlyDottedAddressesAreKeptAndNamesCountAsDown) {
  list_.markDown("sip.example.test");
  EXPECT_EQ(list_.size(), 0u);
  EXPECT_TRUE(list_.isDown("sip.example.test"));
  EXPECT_TRUE(list_.isDown(""));
}

TEST_F(DownServerListTest, AFullListIsPurgedOldestFirstToFewerThanFiveHundred) {
  for (int i = 0; i < 1000; ++i) {
    list_.markDown(address(i));
    ++now_;
  }
  ASSERT_EQ(list_.size(), 1000u);
  // The 1000 entries fit without a purge; this 1001st mark, at time 2000, triggers the purge.
  list_.markDown(address(5000));
  // Ages run from 1 to 1000 s; the limit falls to 400 s, which keeps the 400 newest.
  EXPECT_EQ(list_.size(), 401u);
  EXPECT_TRUE(list_.isDown(address(999)));
  EXPECT_TRUE(list_.isDown(address(600)));
  EXPECT_FALSE(list_.isDown(address(599)));
  EXPECT_TRUE(list_.isDown(address(5000)));
}

TEST_F(DownServerListTest, AFullListMarkedWithinOneSecondIsPurgedWithoutHanging) {
  // All 1000 entries share one time, so no age limit can separate them. The purge must still end,
  // and only the new entry is left.
  for (int i = 0; i < 1000; ++i) list_.markDown(address(i));
  list_.markDown(address(5000));
  EXPECT_EQ(list_.size(), 1u);
  EXPECT_TRUE(list_.isDown(address(5000)));
}

}  // namespace
}  // namespace vx
