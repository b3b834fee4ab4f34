#pragma once
// The pointer watched on the whole desktop, on a thread of its own; every report is posted to
// the UI loop.
#include <functional>

#include "desktop/core/idle/PointerHook.hpp"

namespace vx::desktop {

class PointerWatch {
 public:
  struct Reports {
    std::function<void()> activity;
    std::function<void(EdgeKind kind)> edge;
    std::function<void()> leftReleased;
  };
  virtual ~PointerWatch() = default;
  // False when the desktop offers no way to watch the pointer.
  virtual bool start(Reports reports) = 0;
  // The docked toolbar moved; edge reports start with the first one. Safe from the UI thread.
  virtual void setEdge(const EdgeReport& edge) = 0;
  // Ends the thread; no report is posted after it returns.
  virtual void stop() = 0;
};

}  // namespace vx::desktop
