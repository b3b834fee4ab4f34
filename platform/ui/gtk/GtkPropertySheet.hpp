#pragma once
// The GTK 3 property sheet: a modal dialog with one notebook tab per page, each page built from
// its GTK builder description, on the calling thread. While it runs, the thread's message queue
// is still pumped from the GLib loop, so the control's events keep flowing to the host.
#include "platform/ui/PropertySheet.hpp"

namespace vx::ui {

SheetOutcome RunGtkPropertySheet(SheetModel& model);

}  // namespace vx::ui

extern "C" {
using VxUiGtkRunner = vx::SheetOutcome (*)(vx::SheetModel& model);
// Opens the display on the calling thread; the runner, or null when GTK cannot open it.
VX_EXPORT VxUiGtkRunner vx_ui_gtk_install();
}
