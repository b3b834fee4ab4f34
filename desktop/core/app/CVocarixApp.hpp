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
#include "desktop/core/ports/Dialogs.hpp"
#include "desktop/core/ports/Downloader.hpp"
#include "desktop/core/ports/HttpClient.hpp"
#include "desktop/core/ports/MovieHost.hpp"
#include "desktop/core/ports/SecretStore.hpp"
#include "desktop/core/ports/SingleInstance.hpp"
#include "desktop/core/ports/UpdateDialogs.hpp"
#include "desktop/core/ports/UiLoop.hpp"
#include "desktop/core/ports/WindowSystem.hpp"
#include "desktop/core/reach/CBallancer.hpp"
#include "desktop/core/settings/Properties.hpp"
#include "desktop/core/strings/StringTable.hpp"
#include "desktop/core/updater/Updater.hpp"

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
};

class CVocarixApp {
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

  Backends b_;
  Properties properties_;
  StringTable strings_;
  SettingsCache cache_;
  CBallancer servers_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<MainPageBridge> bridge_;
  std::unique_ptr<Updater> updater_;
};

// The SIP server the phone uses: VX_SERVICE_HOST when set, else the built-in one.
std::string phoneServiceHost();

}  // namespace vx::desktop
