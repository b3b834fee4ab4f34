#pragma once
// The program's main window: a small rounded window showing the service's main page while the
// service answers and the local no-connection page while it does not. It stays hidden while a
// page loads and shows itself once the page has loaded.
#include <functional>
#include <string>

#include "desktop/core/app/SettingsCache.hpp"
#include "desktop/core/ports/MovieHost.hpp"
#include "desktop/core/ports/UiLoop.hpp"
#include "desktop/core/ports/WindowSystem.hpp"
#include "desktop/core/reach/CBallancer.hpp"
#include "desktop/core/settings/Properties.hpp"
#include "desktop/core/strings/StringTable.hpp"

namespace vx::desktop {

struct MainFrameContext {
  UiLoop& loop;
  WindowSystem& windows;
  MovieHost& movie;
  Properties& properties;
  const StringTable& strings;
  const CBallancer& servers;
  const SettingsCache& cache;
  std::string dataFolder;
  // Runs each time the service's main page is loaded.
  std::function<void()> onCommunicatorLoad;
};

class CMainFrame {
 public:
  enum class Page { None, NoConnection, Communicator };

  explicit CMainFrame(MainFrameContext context) : c_(std::move(context)) {}
  ~CMainFrame();
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  bool create();
  void startTimers();
  void hide();
  // "Open": bring the window to the front.
  void open();
  // The page asks for another size; the next page load sets the first size again.
  void resize(int width, int height);
  // Stops the timers, hides, and destroys the window a moment later; `onDestroyed` runs then.
  void exit(std::function<void()> onDestroyed);
  bool exiting() const { return exiting_; }
  Page page() const { return page_; }
  // Told when a page starts loading (false) and when one has loaded (true).
  void setPageListener(std::function<void(bool loaded)> listener) { pageListener_ = std::move(listener); }
  WindowId window() const { return window_; }

 private:
  void connectionPoll();
  void reload();
  void load(Page page);
  void onReadyState(int state);
  void saveWindowSettings();
  void destroy();

  MainFrameContext c_;
  WindowId window_ = -1;
  Page page_ = Page::None;
  bool waitingForFirstReady_ = false;
  bool exiting_ = false;
  bool recoveryPending_ = false;
  int lostCount_ = 0;
  std::function<void()> onDestroyed_;
  std::function<void(bool loaded)> pageListener_;
};

}  // namespace vx::desktop
