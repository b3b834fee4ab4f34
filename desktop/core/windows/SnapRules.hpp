#pragma once
// Edge snapping of a window being dragged: to the inside of a work area, to the outside of
// another window. "Near" means less than kSnapThreshold pixels apart. A horizontal snap needs the
// two rectangles to overlap vertically and a vertical snap horizontally; ranges that only touch
// at their ends overlap. Snapping always moves the rectangle, never resizes it.
#include <span>

#include "desktop/core/ports/Point.hpp"
#include "desktop/core/ports/WindowSystem.hpp"

namespace vx::desktop {

Rect snapInside(Rect moving, const Rect& area);
Rect snapOutside(Rect moving, const Rect& other);

// Where a dragged window goes: its top-left corner follows the pointer at the offset taken when
// the drag began, then it snaps inside the work area, outside the main frame and outside every
// other window, each step working on what the previous one left.
Rect dragTo(Point pointer, Point dragOffset, Rect current, const Rect& workArea, const Rect& mainFrame,
            std::span<const Rect> others);

}  // namespace vx::desktop
