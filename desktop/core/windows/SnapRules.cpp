/*
 * Computes where a dragged window lands: the pointer minus the press offset, then snapped. An edge
 * snaps when it is closer than kSnapThreshold to a target edge and the rectangles overlap on the
 * other axis. snapInside aligns edges with the work area's own edges, while snapOutside butts them
 * against the outside of another rectangle.
 */
#include "desktop/core/windows/SnapRules.hpp"

#include <cstdlib>

#include "desktop/core/windows/WindowsDefaults.hpp"

namespace vx::desktop {
namespace {

// Strictly closer: a distance equal to the threshold does not snap.
bool near(int a, int b) { return std::abs(a - b) < kSnapThreshold; }

// Ends included: ranges that merely touch overlap.
bool overlap(int aStart, int aEnd, int bStart, int bEnd) {
  auto within = [](int v, int start, int end) { return v >= start && v <= end; };
  return within(aStart, bStart, bEnd) || within(aEnd, bStart, bEnd) || within(bStart, aStart, aEnd) ||
         within(bEnd, aStart, aEnd);
}

int right(const Rect& r) { return r.x + r.width; }
int bottom(const Rect& r) { return r.y + r.height; }
bool overlapVertically(const Rect& a, const Rect& b) { return overlap(a.y, bottom(a), b.y, bottom(b)); }
bool overlapHorizontally(const Rect& a, const Rect& b) { return overlap(a.x, right(a), b.x, right(b)); }

}  // namespace

Rect snapInside(Rect r, const Rect& a) {
  if (overlapVertically(r, a)) {
    // When both edges are near, the left edge wins over the right and the top over the bottom.
    if (near(r.x, a.x)) {
      r.x = a.x;
    } else if (near(right(r), right(a))) {
      r.x = right(a) - r.width;
    }
  }
  if (overlapHorizontally(r, a)) {
    if (near(r.y, a.y)) {
      r.y = a.y;
    } else if (near(bottom(r), bottom(a))) {
      r.y = bottom(a) - r.height;
    }
  }
  return r;
}

Rect snapOutside(Rect r, const Rect& o) {
  if (overlapVertically(r, o)) {
    if (near(r.x, right(o))) {
      r.x = right(o);
    } else if (near(right(r), o.x)) {
      r.x = o.x - r.width;
    }
  }
  if (overlapHorizontally(r, o)) {
    if (near(r.y, bottom(o))) {
      r.y = bottom(o);
    } else if (near(bottom(r), o.y)) {
      r.y = o.y - r.height;
    }
  }
  return r;
}

Rect dragTo(Point pointer, Point dragOffset, Rect current, const Rect& workArea, const Rect& mainFrame,
            std::span<const Rect> others) {
  Rect r{pointer.x - dragOffset.x, pointer.y - dragOffset.y, current.width, current.height};
  // Each later snap can move the rectangle again, so the other windows, applied last, have the
  // final say.
  r = snapInside(r, workArea);
  r = snapOutside(r, mainFrame);
  for (const Rect& other : others) {
    if (other != current) r = snapOutside(r, other);
  }
  return r;
}

}  // namespace vx::desktop
