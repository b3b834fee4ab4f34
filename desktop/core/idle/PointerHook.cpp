/*
 * Classifies each pointer event: activity is throttled by the time of the last report, and once a
 * toolbar report exists, the cursor is compared with it, keeping the last reported edge kind and
 * the previous x so only changes come out.
 */
#include "desktop/core/idle/PointerHook.hpp"

#include "desktop/core/idle/IdleDefaults.hpp"

namespace vx::desktop {

void PointerHook::setEdge(const EdgeReport& edge) { edge_ = edge; }

HookResult PointerHook::onEvent(Clock::time_point now, bool leftReleased, Point cursor) {
  HookResult result;
  result.leftReleased = leftReleased;
  // The strict > means an event exactly one interval after the last report does not count yet.
  if (!lastReport_ || now - *lastReport_ > kActivityReportInterval) {
    lastReport_ = now;
    result.activity = true;
  }
  if (edge_) {
    result.edge = edgeKind(cursor);
    if (result.edge) state_ = result.edge;
    previousX_ = cursor.x;
  }
  return result;
}

std::optional<EdgeKind> PointerHook::edgeKind(Point cursor) {
  const EdgeReport& e = *edge_;
  bool inside = cursor.x >= e.left && cursor.x < e.right && cursor.y >= e.top && cursor.y < e.bottom;
  bool moved = cursor.x != previousX_;
  // AtEdge wins over Inside on the edge column; both need a horizontal move, Outside does not. The
  // initial previousX_ makes the first event count as moved.
  if (state_ != EdgeKind::AtEdge && cursor.x == e.column && moved) return EdgeKind::AtEdge;
  if (inside && state_ != EdgeKind::Inside && moved) return EdgeKind::Inside;
  if (!inside && state_ != EdgeKind::Outside) return EdgeKind::Outside;
  return std::nullopt;
}

}  // namespace vx::desktop
