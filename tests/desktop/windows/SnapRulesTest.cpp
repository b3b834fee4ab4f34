#include "desktop/core/windows/SnapRules.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vx::desktop {
namespace {

// A work area of 0..1280 x 0..770 and a main frame at 640..960 x 100..340.
constexpr Rect kArea{0, 0, 1280, 770};
constexpr Rect kFrame{640, 100, 320, 240};

TEST(SnapRulesTest, InsideAWorkArea) {
  struct Case {
    const char* what;
    Rect moving;
    Rect expected;
  } cases[] = {
      {"left edge 14 px in snaps", {14, 300, 200, 100}, {0, 300, 200, 100}},
      {"left edge 15 px in stays", {15, 300, 200, 100}, {15, 300, 200, 100}},
      {"left edge 14 px outside snaps back", {-14, 300, 200, 100}, {0, 300, 200, 100}},
      {"right edge 14 px short snaps", {1066, 300, 200, 100}, {1080, 300, 200, 100}},
      {"top edge snaps", {500, 9, 200, 100}, {500, 0, 200, 100}},
      {"bottom edge 14 px short snaps", {500, 656, 200, 100}, {500, 670, 200, 100}},
      {"bottom edge 15 px short stays", {500, 655, 200, 100}, {500, 655, 200, 100}},
      {"both corners at once", {5, 665, 200, 100}, {0, 670, 200, 100}},
      {"left wins over right in a narrow area", {3, 300, 1270, 100}, {0, 300, 1270, 100}},
      // Near the bottom edge but beside the area: no horizontal overlap, no snap.
      {"bottom edge beside the area stays", {1290, 660, 200, 100}, {1290, 660, 200, 100}},
      // Touching at the very end counts as overlapping (ends included).
      {"bottom snap when only the corners touch", {1280, 660, 200, 100}, {1280, 670, 200, 100}},
      {"left snap when only the ends touch vertically", {10, 770, 200, 100}, {0, 770, 200, 100}},
      {"left edge below the area stays", {10, 771, 200, 100}, {10, 771, 200, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(snapInside(c.moving, kArea), c.expected) << c.what;
}

TEST(SnapRulesTest, OutsideAnotherWindow) {
  struct Case {
    const char* what;
    Rect moving;
    Rect expected;
  } cases[] = {
      {"left edge 14 px right of its right edge snaps flush", {974, 150, 200, 300}, {960, 150, 200, 300}},
      {"left edge 15 px right of its right edge stays", {975, 150, 200, 300}, {975, 150, 200, 300}},
      {"left edge 14 px over its right edge snaps out", {946, 150, 200, 300}, {960, 150, 200, 300}},
      {"right edge near its left edge snaps flush", {430, 150, 200, 300}, {440, 150, 200, 300}},
      {"top near its bottom snaps below", {700, 350, 100, 100}, {700, 340, 100, 100}},
      {"bottom near its top snaps above", {700, 0, 100, 90}, {700, 10, 100, 90}},
      // No vertical overlap: beside the frame but above it, nothing happens.
      {"above its top no side snap", {970, -300, 200, 300}, {970, -300, 200, 300}},
      // The moving bottom touches the frame's top exactly: ends included, so it snaps sideways.
      {"touching at the top end snaps sideways", {970, -200, 200, 300}, {960, -200, 200, 300}},
      {"one pixel above the top end stays", {970, -201, 200, 300}, {970, -201, 200, 300}},
      {"touching at the bottom end snaps sideways", {970, 340, 200, 300}, {960, 340, 200, 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(snapOutside(c.moving, kFrame), c.expected) << c.what;
}

TEST(SnapRulesTest, DragFollowsThePointerThenSnapsToAreaFrameAndOthers) {
  Rect card{0, 0, 200, 300};
  std::vector<Rect> others{card, {1100, 400, 150, 150}};
  // Pointer 20, 30 into the card; its left edge comes 10 px right of the frame's right edge.
  Rect moved = dragTo({990, 180}, {20, 30}, card, kArea, kFrame, others);
  EXPECT_EQ(moved, (Rect{960, 150, 200, 300}));
  // Its own rectangle is not one of the others: nearby another card, it snaps to that one.
  moved = dragTo({1265, 575}, {20, 30}, card, kArea, kFrame, others);
  EXPECT_EQ(moved, (Rect{1250, 550, 200, 300})) << "flush with the other's right edge and bottom";
}

}  // namespace
}  // namespace vx::desktop
