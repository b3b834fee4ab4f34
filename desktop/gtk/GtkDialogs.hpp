#pragma once
// Message boxes and the about box as GTK dialogs that do not block the loop.
#include "desktop/core/ports/Dialogs.hpp"

namespace vx::desktop::gtk {

class GtkDialogs final : public Dialogs {
 public:
  void messageBox(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void about(const std::string& caption, const std::string& identity, const std::string& notice,
             const std::string& okLabel) override;
};

}  // namespace vx::desktop::gtk
