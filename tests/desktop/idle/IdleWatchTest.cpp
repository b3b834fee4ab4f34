#include <gtest/gtest.h>

#include <vector>

#include "desktop/core/idle/AwayWatch.hpp"
#include "desktop/core/idle/IdleDefaults.hpp"
#include "desktop/core/idle/PointerHook.hpp"
#include "tests/desktop/support/FakeUiLoop.hpp"

namespace vx::desktop {
namespace {

using namespace std::chrono_literals;
using Clock = PointerHook::Clock;

// The clock's epoch stands for the moment of boot.
const Clock::time_point kBoot{};

TEST(PointerHookTest, ActivityRightAfterBootIsReportedThenAtMostOnceAMinute) {
  PointerHook hook;
  struct Step {
    std::chrono::milliseconds at;
    bool reported;
  } steps[] = {{0ms, true}, {1ms, false}, {59999ms, false}, {60000ms, false}, {60001ms, true}, {90000ms, false},
               {120001ms, false}, {120002ms, true}};
  for (const Step& s : steps) {
    EXPECT_EQ(hook.onEvent(kBoot + s.at, false).activity, s.reported) << s.at.count() << " ms";
  }
}

TEST(PointerHookTest, ButtonReleasesAreReportedEveryTime) {
  PointerHook hook;
  EXPECT_TRUE(hook.onEvent(kBoot, true).leftReleased);
  EXPECT_TRUE(hook.onEvent(kBoot + 1ms, true).leftReleased);
  EXPECT_FALSE(hook.onEvent(kBoot + 2ms, false).leftReleased);
}

TEST(PointerHookTest, EdgeKindsFollowThePointerAndNeverRepeat) {
  PointerHook hook;
  // Before the first edge report nothing about the edge, and no cursor is needed.
  EXPECT_FALSE(hook.needsCursor());
  EXPECT_EQ(hook.onEvent(kBoot, false, {1279, 10}).edge, std::nullopt);
  // A toolbar docked right on a 1280 wide screen, its rectangle widened by 20 px.
  hook.setEdge({1279, 960, 0, 1300, 800});
  ASSERT_TRUE(hook.needsCursor());
  using K = EdgeKind;
  struct Step {
    Point cursor;
    std::optional<EdgeKind> expected;
  } steps[] = {
      {{500, 400}, K::Outside},  {{501, 400}, std::nullopt},  // outside once
      {{1279, 400}, K::AtEdge},                               // reaching the edge column
      {{1279, 500}, std::nullopt}, {{1279, 600}, std::nullopt},  // straight down the edge: once
      {{1200, 600}, K::Inside},  {{1100, 600}, std::nullopt},  // into the toolbar with a changed x
      {{959, 600}, K::Outside},  {{958, 600}, std::nullopt},   // left edge is inclusive, 959 is outside
      {{960, 0}, K::Inside},                                   // top-left corner is inside
      {{1000, 800}, K::Outside},                               // bottom is exclusive
  };
  for (const Step& s : steps) {
    EXPECT_EQ(hook.onEvent(kBoot + 1ms, false, s.cursor).edge, s.expected) << s.cursor.x << "," << s.cursor.y;
  }
}

TEST(AwayWatchTest, TenMinutesWithoutActivityMakeAwayOnceAndActivityEndsIt) {
  test::FakeUiLoop loop;
  std::vector<bool> told;
  AwayWatch away(loop, [&told](bool on) { told.push_back(on); }, kIdleTimeout);
  away.activity();
  EXPECT_EQ(told, std::vector<bool>{false});
  loop.advance(kIdleTimeout - 1ms);
  EXPECT_EQ(told, std::vector<bool>{false});
  loop.advance(1ms);
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
  loop.advance(kIdleTimeout * 3);
  EXPECT_EQ(told, (std::vector<bool>{false, true})) << "away is said once";
  away.activity();
  EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
}

TEST(AwayWatchTest, ContinuousUseOnlyEverSaysNotAway) {
  test::FakeUiLoop loop;
  std::vector<bool> told;
  AwayWatch away(loop, [&told](bool on) { told.push_back(on); }, kIdleTimeout);
  PointerHook hook;
  // A pointer event every second for half an hour; the hook lets one report through a minute.
  for (int second = 0; second < 1800; ++second) {
    if (hook.onEvent(loop.now(), false).activity) away.activity();
    loop.advance(1000ms);
  }
  EXPECT_GE(told.size(), 29u);
  EXPECT_LE(told.size(), 31u);
  for (bool on : told) EXPECT_FALSE(on);
}

}  // namespace
}  // namespace vx::desktop
