#pragma once
// The notification-area icon: its picture, its tip and a menu of commands.
#include <functional>
#include <string>
#include <vector>

namespace vx::desktop {

struct TrayMenuItem {
  std::string label;  // empty: a separator
  int command = 0;
};

enum class TrayClick { Left, Right };

class Tray {
 public:
  using CommandHandler = std::function<void(int command)>;
  using ClickHandler = std::function<void(TrayClick click)>;
  virtual ~Tray() = default;
  // Shows the icon (one of the numbered tray pictures) with `tip`; menu items run `onCommand`.
  virtual void add(int icon, const std::string& tip, std::vector<TrayMenuItem> menu, CommandHandler onCommand,
                   ClickHandler onClick) = 0;
  virtual void setIcon(int icon) = 0;
  virtual void remove() = 0;
};

}  // namespace vx::desktop
