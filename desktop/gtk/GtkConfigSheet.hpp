#pragma once
// The settings sheet as a modal GTK dialog: a notebook of the four pages, OK, Cancel and Apply.
#include "desktop/core/sheet/SheetDialog.hpp"

namespace vx::desktop::gtk {

class GtkConfigSheet final : public SheetDialog {
 public:
  void run(ConfigSheet& sheet, const StringTable& strings, int firstPage) override;
};

}  // namespace vx::desktop::gtk
