#pragma once
// The tray icon on the desktop's status notifier host (libayatana-appindicator3): its picture
// from the data folder's tray icons and its menu, "Open" first. The host shows the menu on a
// click; a middle click opens the window.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/core/ports/Tray.hpp"

typedef struct _AppIndicator AppIndicator;

namespace vx::desktop::gtk {

class AppIndicatorTray final : public Tray {
 public:
  explicit AppIndicatorTray(std::string iconFolder) : iconFolder_(std::move(iconFolder)) {}
  ~AppIndicatorTray() override;
  AppIndicatorTray(const AppIndicatorTray&) = delete;
  AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

  void add(int icon, const std::string& tip, std::vector<TrayMenuItem> menu, CommandHandler onCommand,
           ClickHandler onClick) override;
  void setIcon(int icon) override;
  void remove() override;

 private:
  struct Item {
    AppIndicatorTray* tray;
    int command;
  };
  static void onActivate(GtkMenuItem* item, gpointer data);

  const std::string iconFolder_;
  std::string tip_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<std::unique_ptr<Item>> items_;
  CommandHandler onCommand_;
};

// The picture of tray icon `icon` in the icon folder.
std::string trayIconName(int icon);

}  // namespace vx::desktop::gtk
