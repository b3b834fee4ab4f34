#pragma once
// The settings sheet on screen: a modal dialog with the four pages.
#include "desktop/core/sheet/ConfigSheet.hpp"
#include "desktop/core/strings/StringTable.hpp"

namespace vx::desktop {

class SheetDialog {
 public:
  virtual ~SheetDialog() = default;
  // Shows the sheet on `firstPage` and returns once it is closed. Each page is filled when first
  // shown; OK and Apply run the apply step of every page filled so far.
  virtual void run(ConfigSheet& sheet, const StringTable& strings, int firstPage) = 0;
};

}  // namespace vx::desktop
