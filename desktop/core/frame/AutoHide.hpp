#pragma once
// When a docked window slides away by itself: all nine conditions must hold.
#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop::frame {

struct AutoHideInputs {
  UiLoop::Clock::time_point now;
  UiLoop::Clock::time_point noAutoHideUntil;  // a tray click holds the window a while
  bool docked = false;
  bool mouseInside = true;
  UiLoop::Clock::time_point lastLeave;
  std::chrono::milliseconds hideDelay{1};
  bool movieLoaded = false;         // some page was put into the view
  bool movieControlLoaded = false;  // and the view has finished loading it
  bool hidden = false;
  bool animating = false;
  bool dragging = false;
};

bool shouldAutoHide(const AutoHideInputs& in);

}  // namespace vx::desktop::frame
