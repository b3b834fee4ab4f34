#include "desktop/core/frame/SlideAnimation.hpp"

#include "desktop/core/frame/FrameDefaults.hpp"

namespace vx::desktop::frame {

namespace {

// A tenth of the distance; a distance shorter than ten pixels still moves one each step.
int increment(int from, int to) {
  int step = (to - from) / kSlideStepDivisor;
  if (step == 0 && from != to) step = to > from ? 1 : -1;
  return step;
}

}  // namespace

SlideAnimation::SlideAnimation(const Rect& from, const Rect& to)
    : current_(from),
      to_(to),
      dx_(increment(from.x, to.x)),
      dy_(increment(from.y, to.y)),
      dWidth_(increment(from.width, to.width)) {}

Rect SlideAnimation::step() {
  if (done_) return to_;
  current_.x += dx_;
  current_.y += dy_;
  current_.width += dWidth_;
  bool reached = dWidth_ >= 0 ? current_.width >= to_.width : current_.width <= to_.width;
  if (!reached) return current_;
  done_ = true;
  current_ = to_;
  return to_;
}

}  // namespace vx::desktop::frame
