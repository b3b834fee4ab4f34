#pragma once
// The docked window's slide: each step moves the left and top edges and the width by a tenth of
// their distance at the start, until the width reaches or passes the target's.
#include "desktop/core/ports/WindowSystem.hpp"

namespace vx::desktop::frame {

class SlideAnimation {
 public:
  SlideAnimation(const Rect& from, const Rect& to);
  // The rectangle after the next step; the target itself once it is reached.
  Rect step();
  bool done() const { return done_; }
  const Rect& target() const { return to_; }

 private:
  Rect current_;
  Rect to_;
  int dx_;
  int dy_;
  int dWidth_;
  bool done_ = false;
};

}  // namespace vx::desktop::frame
