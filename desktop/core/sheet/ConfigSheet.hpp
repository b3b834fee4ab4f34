#pragma once
// The settings sheet's four pages as values: each page is filled from the stored settings when it
// is first shown, and its apply step writes it back and makes what must take effect at once do so.
// The dialog only shows these values and hands them back.
#include <string>
#include <vector>

#include "desktop/core/app/SettingsCache.hpp"
#include "desktop/core/settings/Properties.hpp"
#include "desktop/core/strings/StringTable.hpp"

namespace vx::desktop {

struct LogonValues {
  bool autoLogon = false;
  std::string name;
  std::string password;
};

struct GeneralValues {
  std::vector<std::string> languages;  // "(XX) name"
  int language = 0;                    // index of the selected entry
  bool languageEnabled = false;        // more than one entry
  bool showWindow = false;
  bool autoHide = false;
  bool minimized = false;
  bool windowEffects = false;
  bool showBubbles = false;
};

inline constexpr int kToolbarSideLeftIndex = 0;
inline constexpr int kToolbarSideRightIndex = 1;

struct ToolbarValues {
  bool toolbarMode = false;
  int side = kToolbarSideLeftIndex;  // index in the side list
  int unhideDelay = 1;
  int hideDelay = 1;
};

struct ProxyValues {
  bool useCredentials = false;
  std::string user;
  std::string password;
};

// What the Toolbar page's apply asks of the main frame.
struct ToolbarChange {
  int unhideDelay = 1;
  int hideDelay = 1;
  bool docked = false;
  int side = 0;        // the stored side value
  bool redock = false; // docked now, and the side changed or the frame was floating before
};

// The main frame and main page as the sheet sees them.
class SheetHost {
 public:
  virtual bool docked() const = 0;
  virtual int dockSide() const = 0;
  // The main page takes these only while it shows its login form.
  virtual void offerCredentials(const std::string& user, const std::string& password) = 0;
  virtual void applyToolbar(const ToolbarChange& change) = 0;

 protected:
  ~SheetHost() = default;
};

class ConfigSheet {
 public:
  ConfigSheet(Properties& properties, SettingsCache& cache, SheetHost& host, std::string dataFolder);

  LogonValues initLogon() const;
  void applyLogon(const LogonValues& values);
  GeneralValues initGeneral(const StringTable& strings) const;
  void applyGeneral(const GeneralValues& values);
  ToolbarValues initToolbar();
  void applyToolbar(const ToolbarValues& values);
  ProxyValues initProxy() const;
  void applyProxy(const ProxyValues& values);

 private:
  Properties& properties_;
  SettingsCache& cache_;
  SheetHost& host_;
  std::string dataFolder_;
  bool dockedAtInit_ = false;
};

}  // namespace vx::desktop
