/*
 * Computes the dock, edge and slide rectangles from a work area and side, and picks the monitor
 * for a point or window. monitorAt scores each monitor with distance, which is 0 inside, and keeps
 * the lowest score. dockMonitor prefers the remembered monitor when a current monitor has the same
 * geometry, else falls back to monitorAt on the window's centre.
 */
#include "desktop/core/frame/DockGeometry.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "desktop/core/frame/FrameDefaults.hpp"

namespace vx::desktop::frame {

namespace {

// Distance from a point to a rectangle along each axis, summed; 0 inside.
long distance(const Rect& rect, Point point) {
  // x + width - 1 is the last pixel column, so a point on it scores 0. For example, rect x 0 width
  // 100 and point x 105 gives dx 6.
  long dx = std::max({0, rect.x - point.x, point.x - (rect.x + rect.width - 1)});
  long dy = std::max({0, rect.y - point.y, point.y - (rect.y + rect.height - 1)});
  return dx + dy;
}

}  // namespace

Rect dockRect(const Rect& workArea, int side, int width) {
  // Any side other than kDockSideRight docks at the left edge.
  int x = side == kDockSideRight ? workArea.x + workArea.width - width : workArea.x;
  return {x, workArea.y, width, workArea.height};
}

int edgeColumn(const Rect& workArea, int side) {
  return side == kDockSideRight ? workArea.x + workArea.width - 1 : workArea.x;
}

Rect edgeRect(const Rect& window) { return {window.x, window.y, window.width + kEdgeRectRightMargin, window.height}; }

Rect collapsedRect(const Rect& window, int side) {
  // A right-docked window collapses toward its right edge, so x moves to window.x + width. A
  // left-docked one keeps its x.
  int x = side == kDockSideRight ? window.x + window.width : window.x;
  return {x, window.y, 0, window.height};
}

int sideForPointer(const Rect& workArea, Point pointer) {
  // The exact middle counts as left: with work area x 0 and width 1000, pointer x 500 docks left
  // and 501 docks right.
  return pointer.x > workArea.x + workArea.width / 2 ? kDockSideRight : kDockSideLeft;
}

bool contains(const Rect& rect, Point point) {
  return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
}

std::optional<Monitor> monitorAt(std::span<const Monitor> monitors, Point point) {
  std::optional<Monitor> best;
  long bestDistance = std::numeric_limits<long>::max();
  for (const Monitor& monitor : monitors) {
    long d = distance(monitor.geometry, point);
    // Strict less-than keeps the earlier monitor on a tie, so among overlapping monitors holding
    // the point the first listed wins.
    if (d < bestDistance) {
      bestDistance = d;
      best = monitor;
    }
  }
  return best;
}

std::optional<Monitor> dockMonitor(std::span<const Monitor> monitors, const std::optional<Monitor>& remembered,
                                   const Rect& window) {
  if (remembered) {
    for (const Monitor& monitor : monitors) {
      // The entry from the current list is returned, not the remembered copy, so its other fields
      // are current.
      if (monitor.geometry == remembered->geometry) return monitor;
    }
  }
  return monitorAt(monitors, {window.x + window.width / 2, window.y + window.height / 2});
}

}  // namespace vx::desktop::frame
