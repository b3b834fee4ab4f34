#pragma once
// A floating window being moved sticks to edges closer than the snap distance: inside the work
// area to its own edges, and outside the other open windows to their facing edges. Along one
// axis it snaps only to a rectangle it overlaps along the other; rectangles that merely touch at
// their ends do not overlap.
#include <span>

#include "desktop/core/ports/WindowSystem.hpp"

namespace vx::desktop::frame {

Rect snapFloating(const Rect& moved, const Rect& workArea, std::span<const Rect> others);

}  // namespace vx::desktop::frame
