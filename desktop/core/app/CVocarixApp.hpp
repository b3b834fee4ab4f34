#pragma once
// The application object: one running copy per display, the long-lived objects created in a
// fixed order at start and taken down in the reverse order at exit, the selected language and
// the cached settings.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop/core/app/CMainFrame.hpp"
#include "desktop/core/app/MainPageBridge.hpp"
#include "desktop/core/app/SettingsCache.hpp"
#include "desktop/core/idle/AwayWatch.hpp"
#include "desktop/core/idle/IdleDefaults.hpp"
#include "desktop/core/ports/Beeper.hpp"
#include "desktop/core/ports/Dialogs.hpp"
#include "desktop/core/ports/Downloader.hpp"
#include "desktop/core/ports/HttpClient.hpp"
#include "desktop/core/ports/MovieHost.hpp"
#include "desktop/core/ports/PointerWatch.hpp"
#include "desktop/core/ports/PopupWindows.hpp"
#include "desktop/core/ports/Notifier.hpp"
#include "desktop/core/ports/Tray.hpp"
#include "desktop/core/ports/SecretStore.hpp"
#include "desktop/core/ports/SingleInstance.hpp"
#include "desktop/core/ports/UpdateDialogs.hpp"
#include "desktop/core/ports/UiLoop.hpp"
#include "desktop/core/ports/WindowSystem.hpp"
#include "desktop/core/reach/CBallancer.hpp"
#include "desktop/core/ring/RingBeeper.hpp"
#include "desktop/core/sheet/ConfigSheet.hpp"
#include "desktop/core/sheet/SheetDialog.hpp"
#include "desktop/core/settings/Properties.hpp"
#include "desktop/core/strings/StringTable.hpp"
#include "desktop/core/updater/Updater.hpp"
#include "desktop/core/windows/CWindowManager.hpp"

namespace vx::desktop {

// What the updater needs besides the loop; a program without it never updates itself.
struct UpdaterBackends {
  Downloader& downloader;
  UpdateDialogs& dialogs;
  PublicKey key;                // the service's signing key, built in
  std::string temporaryFolder;  // where each download gets a private folder
  std::function<pid_t(const std::string& path)> launch;
};

struct Backends {
  UiLoop& loop;
  WindowSystem& windows;
  MovieHost& movie;
  HttpClient& http;
  Dialogs& dialogs;
  SingleInstance& instance;
  SecretStore* secrets;  // null when the program runs without a keyring
  std::string dataFolder;
  ServiceAddress service;
  const UpdaterBackends* updater = nullptr;
  // Each optional: without it the program has no secondary windows, no ring beep, no idle
  // watch or no settings sheet.
  PopupWindows* popups = nullptr;
  Beeper* beeper = nullptr;
  PointerWatch* pointer = nullptr;
  SheetDialog* sheet = nullptr;
  std::chrono::milliseconds idleTimeout = kIdleTimeout;
  Tray* tray = nullptr;          // none: the program shows no tray icon
  Notifier* notifier = nullptr;  // none: no balloons
};

class CVocarixApp final : private SheetHost {
 public:
  explicit CVocarixApp(Backends backends);
  ~CVocarixApp();
  CVocarixApp(const CVocarixApp&) = delete;
  CVocarixApp& operator=(const CVocarixApp&) = delete;

  // False when the program must end at once (another copy runs, or the window failed).
  bool InitInstance();
  // After the loop has ended.
  void ExitInstance();
  // The user, the session or a signal asks the program to end: the window closes in order, the
  // settings are written, and the loop ends.
  void requestExit();

  std::string titleOrVersion(bool version) const;
  void LoadLanguage();
  void showAbout();
  // The settings sheet on `firstPage`; nothing when it is already shown.
  void openConfiguration(int firstPage);
  // The ring's beep, which the main frame starts and stops with the ringing.
  RingBeeper* ringBeeper() { return ringBeeper_.get(); }
  // The docked toolbar moved: the idle watch reports the pointer against it from now on.
  void setEdge(const EdgeReport& edge);
  CWindowManager* secondaryWindows() { return windows_.get(); }

  const SettingsCache& cache() const { return cache_; }
  const StringTable& strings() const { return strings_; }
  Properties& properties() { return properties_; }
  const CBallancer& serverSelection() const { return servers_; }
  CMainFrame* mainFrame() { return frame_.get(); }
  Updater* updater() { return updater_.get(); }

 private:
  void readCache();
  void createBridge();
  void onProxyRefused();
  void startUpdater();
  void checkForUpdate();
  void createSecondaryWindows();
  void startIdleWatch();
  // SheetHost
  bool docked() const override { return frame_ && frame_->docked(); }
  int dockSide() const override { return frame_ ? frame_->dockSide() : properties_.toolbarSide(); }
  void offerCredentials(const std::string& user, const std::string& password) override;
  void applyToolbar(const ToolbarChange& change) override;

  Backends b_;
  Properties properties_;
  StringTable strings_;
  SettingsCache cache_;
  CBallancer servers_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<MainPageBridge> bridge_;
  std::unique_ptr<Updater> updater_;
  std::unique_ptr<CWindowManager> windows_;
  std::unique_ptr<RingBeeper> ringBeeper_;
  std::unique_ptr<AwayWatch> away_;
  bool sheetShown_ = false;
};

// The SIP server the phone uses: VX_SERVICE_HOST when set, else the built-in one.
std::string phoneServiceHost();

}  // namespace vx::desktop
