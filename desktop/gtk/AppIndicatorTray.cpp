/*
 * Shows the tray icon through libayatana-appindicator, builds a GTK menu from the TrayMenuItem
 * list and forwards each activation to the handler given to add. add starts from remove, so
 * calling it again replaces the indicator, the menu and their handlers.
 */
#include "desktop/gtk/AppIndicatorTray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <memory>

namespace vx::desktop::gtk {

namespace {

constexpr const char* kIndicatorId = "vocarix-communicator";

}  // namespace

std::string trayIconName(int icon) { return "vocarix-tray-" + std::to_string(icon); }

AppIndicatorTray::~AppIndicatorTray() { remove(); }

void AppIndicatorTray::add(int icon, const std::string& tip, std::vector<TrayMenuItem> menu, CommandHandler onCommand,
                           ClickHandler) {
  remove();
  tip_ = tip;
  onCommand_ = std::move(onCommand);
  indicator_ = app_indicator_new_with_path(kIndicatorId, trayIconName(icon).c_str(),
                                           APP_INDICATOR_CATEGORY_COMMUNICATIONS, iconFolder_.c_str());
  app_indicator_set_title(indicator_, tip.c_str());
  menu_ = gtk_menu_new();
  // Sinks the floating reference, so the tray holds the menu until remove releases it.
  g_object_ref_sink(menu_);
  GtkWidget* first = nullptr;
  for (const TrayMenuItem& entry : menu) {
    // An empty label makes a separator with no handler.
    if (entry.label.empty()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
    // Each Item lives on the heap, so the pointer handed to the signal stays valid while items_
    // grows.
    items_.push_back(std::make_unique<Item>(Item{this, entry.command}));
    g_signal_connect(item, "activate", G_CALLBACK(onActivate), items_.back().get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    if (!first) first = item;
  }
  gtk_widget_show_all(menu_);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // The first real item is what a middle click activates.
  if (first) app_indicator_set_secondary_activate_target(indicator_, first);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void AppIndicatorTray::onActivate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  if (item->tray->onCommand_) item->tray->onCommand_(item->command);
}

void AppIndicatorTray::setIcon(int icon) {
  // Before add, or after remove, nothing happens.
  if (indicator_) app_indicator_set_icon_full(indicator_, trayIconName(icon).c_str(), tip_.c_str());
}

// The menu's handlers go with the menu, before the items they point to.
void AppIndicatorTray::remove() {
  if (!indicator_) return;
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(indicator_);
  indicator_ = nullptr;
  // Destroy drops the items and their handlers; unref then releases the reference taken in add.
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
  menu_ = nullptr;
  items_.clear();
}

}  // namespace vx::desktop::gtk
