#pragma once
// The property-sheet seam: runs a sheet modally on the calling thread. Headless by default:
// nothing is shown, nothing blocks, and the sheet takes the scripted answers (SheetAnswers.hpp),
// or is cancelled when there are none. On a host with a display (DISPLAY or WAYLAND_DISPLAY set,
// VX_UI not "headless", no answers scripted) the first sheet loads the GTK backend, which is used
// when GTK can open the display.
#include <functional>

#include "platform/Export.hpp"
#include "platform/ui/SheetModel.hpp"

namespace vx {

enum class SheetOutcome { Ok, Cancelled };

using PropertySheetBackend = std::function<SheetOutcome(SheetModel& model)>;

VX_EXPORT SheetOutcome RunPropertySheet(SheetModel& model);

// False when a sheet would be cancelled at once, unseen (headless, nothing scripted): its owner
// may then spare itself building it.
VX_EXPORT bool PropertySheetWouldShow();

// Replaces the backend; an empty function restores the headless one.
VX_EXPORT void SetPropertySheetBackend(PropertySheetBackend backend);

}  // namespace vx
