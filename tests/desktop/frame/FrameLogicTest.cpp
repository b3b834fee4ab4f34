// The main window's logic as functions of their inputs: docking geometry per side and monitor,
// the slide's steps, the auto-hide predicate, floating snapping and the connection poll.
#include <gtest/gtest.h>

#include <vector>

#include "desktop/core/frame/AutoHide.hpp"
#include "desktop/core/frame/ConnectionPoll.hpp"
#include "desktop/core/frame/DockGeometry.hpp"
#include "desktop/core/frame/FloatingSnap.hpp"
#include "desktop/core/frame/FrameDefaults.hpp"
#include "desktop/core/frame/SlideAnimation.hpp"

namespace vx::desktop::frame {
namespace {

using namespace std::chrono_literals;

// Short names keep the case tables readable.
constexpr int L = kDockSideLeft;
constexpr int R = kDockSideRight;

// Two monitors side by side; the left one has a panel of 32 px at its top.
const Monitor kLeftMonitor{{0, 0, 1280, 800}, {0, 32, 1280, 768}};
// The right monitor has no panel, so its work area equals its bounds; rects are x, y, width and
// height.
const Monitor kRightMonitor{{1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}};

// dockRect spans the work area's full height at the given width, flush with the chosen side.
// edgeColumn is the outermost pixel column on that side: x on the left, x + width - 1 on the
// right. On the 1920-wide monitor starting at 1280, docking right gives x 2880 and edge 3199.
TEST(DockGeometry, TheColumnAndItsEdgePerSideAndMonitor) {
  struct Case {
    Rect workArea;
    int side;
    int width;
    Rect dock;
    int edge;
  } cases[] = {
      {{0, 0, 1280, 800}, R, 320, {960, 0, 320, 800}, 1279},
      {{0, 0, 1280, 800}, L, 320, {0, 0, 320, 800}, 0},
      {kLeftMonitor.workArea, R, 320, {960, 32, 320, 768}, 1279},
      {kLeftMonitor.workArea, L, 250, {0, 32, 250, 768}, 0},
      {kRightMonitor.workArea, L, 320, {1280, 0, 320, 1080}, 1280},
      {kRightMonitor.workArea, R, 320, {2880, 0, 320, 1080}, 3199},
      // Any side other than right docks left.
      {kRightMonitor.workArea, 1, 320, {1280, 0, 320, 1080}, 1280},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dockRect(c.workArea, c.side, c.width), c.dock) << c.workArea.x << " side " << c.side;
    EXPECT_EQ(edgeColumn(c.workArea, c.side), c.edge) << c.workArea.x << " side " << c.side;
  }
}

// collapsedRect has zero width at the dock's outer edge: on the right, x moves to 960 + 320 =
// 1280, while on the left x stays. edgeRect widens the docked rect by 20 px and keeps its x.
TEST(DockGeometry, SlidingOutCollapsesAgainstTheDockEdge) {
  EXPECT_EQ(collapsedRect({960, 0, 320, 800}, R), (Rect{1280, 0, 0, 800}));
  EXPECT_EQ(collapsedRect({0, 32, 320, 768}, L), (Rect{0, 32, 0, 768}));
  EXPECT_EQ(edgeRect({960, 0, 320, 800}), (Rect{960, 0, 340, 800}));
}

// The middle is x + width / 2. A pointer at or left of it picks left, and one strictly right of it
// picks right: 640 on a 1280-wide area is left and 641 is right. On the second monitor the middle
// is 1280 + 960 = 2240.
TEST(DockGeometry, ThePointerPicksTheSideByTheMiddleOfItsWorkArea) {
  struct Case {
    Rect workArea;
    int x;
    int side;
  } cases[] = {
      {{0, 0, 1280, 800}, 639, L}, {{0, 0, 1280, 800}, 640, L}, {{0, 0, 1280, 800}, 641, R},
      {{0, 0, 1280, 800}, 0, L},   {{1280, 0, 1920, 1080}, 2240, L}, {{1280, 0, 1920, 1080}, 2241, R},
  };
  for (const Case& c : cases) EXPECT_EQ(sideForPointer(c.workArea, {c.x, 10}), c.side) << c.x;
}

// monitorAt picks the monitor containing the point, or the nearest one when none does, and gives
// nullopt for an empty list. dockMonitor keeps a remembered monitor while it is still in the list,
// even if the window lies elsewhere; otherwise it picks the monitor nearest the window.
TEST(DockGeometry, MonitorsArePickedByPointAndARememberedOneMustStillBeThere) {
  std::vector<Monitor> both{kLeftMonitor, kRightMonitor};
  EXPECT_EQ(monitorAt(both, {1279, 799}), kLeftMonitor);
  EXPECT_EQ(monitorAt(both, {1280, 0}), kRightMonitor);
  EXPECT_EQ(monitorAt(both, {5000, 500}), kRightMonitor) << "off every screen: the nearest";
  EXPECT_EQ(monitorAt({}, {0, 0}), std::nullopt);
  EXPECT_EQ(dockMonitor(both, kRightMonitor, {0, 0, 320, 800}), kRightMonitor);
  std::vector<Monitor> leftOnly{kLeftMonitor};
  EXPECT_EQ(dockMonitor(leftOnly, kRightMonitor, {2800, 0, 320, 1080}), kLeftMonitor)
      << "a monitor that went away gives way to the one nearest the window";
}

// Right side, 320 wide: ten steps of 32 px, the right edge staying put; then back in.
TEST(SlideAnimation, StepsOfATenthOfTheDistanceUntilTheWidthIsReached) {
  Rect docked{960, 0, 320, 800};
  SlideAnimation out(docked, collapsedRect(docked, R));
  std::vector<Rect> steps;
  while (!out.done()) steps.push_back(out.step());
  ASSERT_EQ(steps.size(), 10u);
  EXPECT_EQ(steps[0], (Rect{992, 0, 288, 800}));
  EXPECT_EQ(steps[8], (Rect{1248, 0, 32, 800}));
  EXPECT_EQ(steps[9], (Rect{1280, 0, 0, 800}));
  // Sliding back in from the collapsed rect also takes ten steps and ends exactly on the docked
  // rect.
  SlideAnimation in(steps.back(), docked);
  int count = 0;
  Rect last;
  while (!in.done()) {
    last = in.step();
    ++count;
  }
  EXPECT_EQ(count, 10);
  EXPECT_EQ(last, docked);
}

// The increment is a tenth of the width difference but at least one pixel, and a step that would
// pass the target returns the target instead. At 5 wide a tenth rounds to 0, so widths go 4, 3, 2,
// 1, 0 in five steps. With equal widths the first step jumps straight to the target, x included.
TEST(SlideAnimation, ShortDistancesMoveAPixelAStepAndOvershootEndsOnTheTarget) {
  struct Case {
    Rect from;
    Rect to;
    Rect first;
    int steps;
  } cases[] = {
      // Under ten pixels the increment is one pixel.
      {{0, 0, 5, 100}, {0, 0, 0, 100}, {0, 0, 4, 100}, 5},
      // Left side: the left edge stays, only the width shrinks.
      {{0, 32, 320, 768}, {0, 32, 0, 768}, {0, 32, 288, 768}, 10},
      // 25 / 10 = 2 a step: the thirteenth step would pass the target and lands on it.
      {{0, 0, 25, 10}, {0, 0, 0, 10}, {0, 0, 23, 10}, 13},
      // Equal widths end at the first step.
      {{0, 0, 320, 10}, {100, 0, 320, 10}, {100, 0, 320, 10}, 1},
  };
  for (const Case& c : cases) {
    SlideAnimation slide(c.from, c.to);
    EXPECT_EQ(slide.step(), c.first) << c.from.width;
    // The first step was taken inside the EXPECT above, so counting starts at one.
    int steps = 1;
    Rect last = c.first;
    while (!slide.done()) {
      last = slide.step();
      ++steps;
    }
    EXPECT_EQ(steps, c.steps) << c.from.width;
    EXPECT_EQ(last, c.to);
  }
}

// Each of the nine conditions alone keeps the window where it is.
TEST(AutoHide, AllNineConditionsMustHold) {
  using Clock = UiLoop::Clock;
  // Times counted from the clock's epoch are enough, since only differences between them matter.
  const Clock::time_point t0{};
  // A baseline that hides; each case changes one field. Leaving exactly hideDelay ago still blocks
  // hiding, so the time since leaving must exceed the delay, and noAutoHideUntil equal to now
  // still blocks as well.
  const AutoHideInputs hides{t0 + 10s, t0 + 9s, true, false, t0 + 9s, 1ms, true, true, false, false, false};
  ASSERT_TRUE(shouldAutoHide(hides));
  struct Case {
    const char* what;
    void (*change)(AutoHideInputs&);
  } cases[] = {
      {"within the tray's grace period", [](AutoHideInputs& in) { in.noAutoHideUntil = in.now; }},
      {"floating", [](AutoHideInputs& in) { in.docked = false; }},
      {"pointer inside", [](AutoHideInputs& in) { in.mouseInside = true; }},
      {"left no longer ago than the hide delay", [](AutoHideInputs& in) { in.lastLeave = in.now - in.hideDelay; }},
      {"no page put in", [](AutoHideInputs& in) { in.movieLoaded = false; }},
      {"page still loading", [](AutoHideInputs& in) { in.movieControlLoaded = false; }},
      {"already out", [](AutoHideInputs& in) { in.hidden = true; }},
      {"sliding", [](AutoHideInputs& in) { in.animating = true; }},
      {"dragged", [](AutoHideInputs& in) { in.dragging = true; }},
  };
  for (const Case& c : cases) {
    AutoHideInputs in = hides;
    c.change(in);
    EXPECT_FALSE(shouldAutoHide(in)) << c.what;
  }
  // With a 2 s delay the same leave time is too recent; moving now on by the delay makes the gap
  // long enough.
  AutoHideInputs longDelay = hides;
  longDelay.hideDelay = 2000ms;
  EXPECT_FALSE(shouldAutoHide(longDelay));
  longDelay.now += 2000ms;
  EXPECT_TRUE(shouldAutoHide(longDelay));
}

// Edges less than 15 px away snap to the work area's inner edges or to another window's opposite
// outer edge, and a window past the work area's edge is pulled back. Snapping to a window's sides
// needs at least one pixel of vertical overlap; edges that merely touch do not count. When two
// edges are in reach the closer wins: at 803 the card's right edge at 800 is 3 px away, while the
// work area's right edge is 1280 - 1273 = 7 px away.
TEST(FloatingSnap, InnerEdgesOfTheWorkAreaAndOuterEdgesOfOtherWindows) {
  const Rect area{0, 32, 1280, 768};
  const std::vector<Rect> card{{600, 300, 200, 200}};  // a secondary window
  struct Case {
    const char* what;
    Rect moved;
    Rect snapped;
  } cases[] = {
      {"14 px from the left edge", {14, 200, 320, 240}, {0, 200, 320, 240}},
      {"15 px is not closer than 15", {15, 200, 320, 240}, {15, 200, 320, 240}},
      {"past the left edge", {-10, 200, 320, 240}, {0, 200, 320, 240}},
      {"right edge to right edge", {950, 200, 320, 240}, {960, 200, 320, 240}},
      {"top to the work area's top, not the screen's", {100, 40, 320, 240}, {100, 32, 320, 240}},
      {"bottom and left at once", {5, 550, 320, 240}, {0, 560, 320, 240}},
      {"its left to their right", {810, 310, 320, 240}, {800, 310, 320, 240}},
      {"its right to their left", {270, 250, 320, 240}, {280, 250, 320, 240}},
      {"its top to their bottom", {650, 512, 320, 240}, {650, 500, 320, 240}},
      {"its bottom to their top", {500, 65, 320, 240}, {500, 60, 320, 240}},
      {"no vertical overlap: no horizontal snap", {810, 520, 320, 240}, {810, 520, 320, 240}},
      {"touching at the end is no overlap", {810, 60, 320, 240}, {810, 60, 320, 240}},
      {"one pixel of overlap snaps", {810, 61, 320, 240}, {800, 61, 320, 240}},
      {"the closer of two edges wins", {803, 300, 470, 240}, {800, 300, 470, 240}},
  };
  for (const Case& c : cases) EXPECT_EQ(snapFloating(c.moved, area, card), c.snapped) << c.what;
}

// Each row: polls in order (reachable or not), with what the last one does.
TEST(ConnectionPoll, LostAfterMoreThanFivePollsAndRecoveredAfterFourOrMore) {
  struct Case {
    const char* what;
    std::vector<bool> polls;
    PollInputs last;
    PollActions expected;
  } cases[] = {
      {"five misses are not yet lost", {false, false, false, false}, {false}, {}},
      {"the sixth miss is", {false, false, false, false, false}, {false, 1, false, false, true}, {true, true, false, false}},
      {"no balloon when balloons are off", {false, false, false, false, false}, {false}, {true, false, false, false}},
      {"a first answer loads the page", {}, {true}, {false, false, false, true}},
      {"the page shown is not reloaded", {}, {true, 1, true}, {}},
      {"disabled mode is not reloaded at once", {}, {true, 1, false, true}, {}},
      {"back after three misses: reload", {false, false, false}, {true}, {false, false, false, true}},
      {"back after three misses with disabled mode: reload still", {false, false, false}, {true, 1, false, true},
       {false, false, false, true}},
      {"back after four misses: recovery", {false, false, false, false}, {true, 1, true}, {false, false, true, false}},
      {"logged in: nothing", {false, false, false, false}, {true, 4}, {}},
  };
  for (const Case& c : cases) {
    ConnectionPoll poll;
    // Every earlier poll uses the same inputs; only the last one varies between rows.
    for (bool reachable : c.polls) poll.poll({reachable, 1, false, false, true});
    // Row labels count the last poll among the misses: "five misses" is four earlier misses plus a
    // missing last poll. The sixth miss means lost. An answer after four or more misses means
    // recovery, while after three it means a reload, even in disabled mode. With no history, a
    // first answer reloads unless a page is already shown.
    EXPECT_EQ(poll.poll(c.last), c.expected) << c.what;
  }
}

// lostBalloon comes once, on the sixth miss, and not on later misses. A reachable poll then
// reports recovered and resets lostCount to zero, so six more misses raise the balloon again.
TEST(ConnectionPoll, TheLostBalloonShowsOnceUntilTheConnectionRecovers) {
  ConnectionPoll poll;
  PollInputs lost{false, 1, false, false, true};
  int balloons = 0;
  for (int i = 0; i < 10; ++i) balloons += poll.poll(lost).lostBalloon;
  EXPECT_EQ(balloons, 1);
  EXPECT_TRUE(poll.poll({true, 1, false, false, true}).recovered);
  EXPECT_EQ(poll.lostCount(), 0);
  for (int i = 0; i < 6; ++i) balloons += poll.poll(lost).lostBalloon;
  EXPECT_EQ(balloons, 2);
}

// An unreachable server gives NoConnection whatever the second flag is; a reachable one gives
// Disabled when the second flag is set, and Communicator otherwise.
TEST(ConnectionPoll, ThePageChoice) {
  EXPECT_EQ(choosePage(true, false), Page::Communicator);
  EXPECT_EQ(choosePage(true, true), Page::Disabled);
  EXPECT_EQ(choosePage(false, true), Page::NoConnection);
  EXPECT_EQ(choosePage(false, false), Page::NoConnection);
}

}  // namespace
}  // namespace vx::desktop::frame
