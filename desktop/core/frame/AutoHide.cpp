/*
 * True only when every input allows it. The tray click hold must have passed, and strictly more
 * than hideDelay must have elapsed since the pointer last left.
 */
#include "desktop/core/frame/AutoHide.hpp"

namespace vx::desktop::frame {

bool shouldAutoHide(const AutoHideInputs& in) {
  return in.now > in.noAutoHideUntil && in.docked && !in.mouseInside && in.now - in.lastLeave > in.hideDelay &&
         in.movieLoaded && in.movieControlLoaded && !in.hidden && !in.animating && !in.dragging;
}

}  // namespace vx::desktop::frame
