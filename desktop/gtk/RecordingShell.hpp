#pragma once
// A tray and balloons for tests of the whole program, where no tray host or notification server
// runs: each call is a line in a file ("tray<TAB>add<TAB>icon<TAB>tip<TAB>menu...",
// "tray<TAB>icon<TAB>n", "tray<TAB>remove", "balloon<TAB>title<TAB>text<TAB>kind"). Selected by
// VX_SHELL_RECORD=<file>.
#include <string>
#include <vector>

#include "desktop/core/ports/Notifier.hpp"
#include "desktop/core/ports/Tray.hpp"
#include "desktop/gtk/RecordingDialogs.hpp"

namespace vx::desktop::gtk {

inline constexpr const char* kShellRecordVariable = "VX_SHELL_RECORD";

class RecordingTray final : public Tray {
 public:
  explicit RecordingTray(std::string file) : file_(std::move(file)) {}
  void add(int icon, const std::string& tip, std::vector<TrayMenuItem> menu, CommandHandler, ClickHandler) override {
    std::string items;
    for (const TrayMenuItem& item : menu) items += (items.empty() ? "" : "|") + item.label;
    recordDialog(file_, {"tray", "add", std::to_string(icon), tip, items});
  }
  void setIcon(int icon) override { recordDialog(file_, {"tray", "icon", std::to_string(icon)}); }
  void remove() override { recordDialog(file_, {"tray", "remove"}); }

 private:
  const std::string file_;
};

class RecordingNotifier final : public Notifier {
 public:
  explicit RecordingNotifier(std::string file) : file_(std::move(file)) {}
  void balloon(const std::string& title, const std::string& text, BalloonIcon icon) override {
    recordDialog(file_, {"balloon", title, text, icon == BalloonIcon::Error ? "error" : "information"});
  }

 private:
  const std::string file_;
};

}  // namespace vx::desktop::gtk
