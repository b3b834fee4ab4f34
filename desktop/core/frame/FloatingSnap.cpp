/*
 * Snaps a moved rectangle by choosing, separately for each axis, the smallest candidate shift
 * under kSnapDistance. The candidates align it with the work area's own edges or with the facing
 * edges of other windows. The size is never changed, and an axis with no candidate is left as it
 * was.
 */
#include "desktop/core/frame/FloatingSnap.hpp"

#include <cstdlib>
#include <optional>

#include "desktop/core/frame/FrameDefaults.hpp"

namespace vx::desktop::frame {

namespace {

bool overlaps(int start, int length, int otherStart, int otherLength) {
  // Spans are half-open, so [0,10) and [10,20) do not overlap, and rectangles touching only at an
  // end give no candidates.
  return start < otherStart + otherLength && otherStart < start + length;
}

// The closest of the candidate shifts under the snap distance.
struct Best {
  std::optional<int> shift;
  void offer(int candidate) {
    // A shift of exactly kSnapDistance is rejected. A shift of 0 is accepted and beats every other
    // candidate.
    if (std::abs(candidate) >= kSnapDistance) return;
    // On equal magnitudes the first offer stays. So the work area beats other windows, and left or
    // top candidates beat right or bottom ones.
    if (!shift || std::abs(candidate) < std::abs(*shift)) shift = candidate;
  }
};

}  // namespace

Rect snapFloating(const Rect& moved, const Rect& area, std::span<const Rect> others) {
  Best dx;
  Best dy;
  const int right = moved.x + moved.width;
  const int bottom = moved.y + moved.height;
  if (overlaps(moved.y, moved.height, area.y, area.height)) {
    dx.offer(area.x - moved.x);
    dx.offer(area.x + area.width - right);
  }
  if (overlaps(moved.x, moved.width, area.x, area.width)) {
    dy.offer(area.y - moved.y);
    dy.offer(area.y + area.height - bottom);
  }
  for (const Rect& other : others) {
    if (overlaps(moved.y, moved.height, other.y, other.height)) {
      // The moved window's left edge goes to the other's right edge and its right edge to the
      // other's left edge. The two windows end up side by side, not stacked.
      dx.offer(other.x + other.width - moved.x);
      dx.offer(other.x - right);
    }
    if (overlaps(moved.x, moved.width, other.x, other.width)) {
      dy.offer(other.y + other.height - moved.y);
      dy.offer(other.y - bottom);
    }
  }
  return {moved.x + dx.shift.value_or(0), moved.y + dy.shift.value_or(0), moved.width, moved.height};
}

}  // namespace vx::desktop::frame
