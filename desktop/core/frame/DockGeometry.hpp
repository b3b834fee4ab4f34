#pragma once
// Where a docked window sits on its monitor, where it slides to, and which side and monitor a
// drag picks. Plain functions of rectangles, so every case is a line of a table.
#include <optional>
#include <span>

#include "desktop/core/ports/WindowSystem.hpp"

namespace vx::desktop::frame {

// The full-height column of `width` at the side's edge of `workArea`.
Rect dockRect(const Rect& workArea, int side, int width);
// The pixel column whose touch brings a slid-out window back.
int edgeColumn(const Rect& workArea, int side);
// The rectangle the pointer counts as inside: the window with a margin on its right.
Rect edgeRect(const Rect& window);
// The window collapsed to zero width against its dock edge: where a slide out ends.
Rect collapsedRect(const Rect& window, int side);
// Right of the middle of the work area docks right, anything else left.
int sideForPointer(const Rect& workArea, Point pointer);
// The monitor holding `point`, else the nearest one; nothing when there are none.
std::optional<Monitor> monitorAt(std::span<const Monitor> monitors, Point point);
// The remembered monitor when it is still there (same geometry), else the one nearest `window`.
std::optional<Monitor> dockMonitor(std::span<const Monitor> monitors, const std::optional<Monitor>& remembered,
                                   const Rect& window);
bool contains(const Rect& rect, Point point);

}  // namespace vx::desktop::frame
