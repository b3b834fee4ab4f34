#pragma once
// What one pointer event anywhere on the desktop means: activity (reported at most once a
// minute, and at once for the first event ever), a left button release, and where the pointer is
// against the docked toolbar (at the screen edge, inside, outside), each kind reported only when it
// changes. Runs on the watch's own thread for every event, so it only compares and never waits.
#include <chrono>
#include <optional>

#include "desktop/core/ports/Point.hpp"

namespace vx::desktop {

enum class EdgeKind { AtEdge = 1, Outside = 2, Inside = 3 };

// The docked toolbar as the main frame reports it: the x of the screen edge it touches and its
// rectangle (left and top inclusive, right and bottom exclusive).
struct EdgeReport {
  int column = 0;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const EdgeReport&) const = default;
};

struct HookResult {
  bool activity = false;
  bool leftReleased = false;
  std::optional<EdgeKind> edge;
  bool operator==(const HookResult&) const = default;
};

class PointerHook {
 public:
  using Clock = std::chrono::steady_clock;

  void setEdge(const EdgeReport& edge);
  // Edge tracking starts with the first edge report; until then the cursor is not needed.
  bool needsCursor() const { return edge_.has_value(); }
  HookResult onEvent(Clock::time_point now, bool leftReleased, Point cursor = {});

 private:
  std::optional<EdgeKind> edgeKind(Point cursor);

  // Never reported yet: the very first event counts, however soon after boot it comes.
  std::optional<Clock::time_point> lastReport_;
  std::optional<EdgeReport> edge_;
  std::optional<EdgeKind> state_;
  int previousX_ = -999999;
};

}  // namespace vx::desktop
