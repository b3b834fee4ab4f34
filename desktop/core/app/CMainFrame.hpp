#pragma once
// The program's main window. It shows the service's main page while the service answers, the
// local no-connection page while it does not and the local disabled page once this version may no
// longer be used. It floats as a small rounded window or docks as a full-height column at the
// left or right edge of a monitor, sliding away when the pointer leaves it and back when the
// pointer touches the edge. It keeps the tray icon and its balloons and rings for offered calls.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/core/app/SettingsCache.hpp"
#include "desktop/core/frame/ConnectionPoll.hpp"
#include "desktop/core/frame/FrameDefaults.hpp"
#include "desktop/core/frame/FrameHooks.hpp"
#include "desktop/core/frame/SlideAnimation.hpp"
#include "desktop/core/ports/MovieHost.hpp"
#include "desktop/core/ports/Notifier.hpp"
#include "desktop/core/ports/Tray.hpp"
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
  Tray* tray = nullptr;          // none: no tray icon
  Notifier* notifier = nullptr;  // none: no balloons
};

// Where the pointer is, as the pointer watch reports it.
enum class EdgeEvent { AtEdge = 1, Outside = 2, Inside = 3 };

class CMainFrame {
 public:
  using Page = frame::Page;

  explicit CMainFrame(MainFrameContext context);
  ~CMainFrame();
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  bool create();
  void setHooks(frame::FrameHooks hooks) { hooks_ = std::move(hooks); }
  void startTimers();
  // A close request: a floating window hides, a docked one stays.
  void hide();
  // "Open": a docked window slides in, a floating one shows; both come to the front.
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

  // Tray menu commands, and "Open" from a second copy of the program.
  void command(int id);
  void trayClick(TrayClick click);

  // Docking.
  bool docked() const { return docked_; }
  bool slidOut() const { return hidden_; }
  bool animating() const { return slide_ != nullptr; }
  int dockSide() const { return side_; }
  void setDocked(bool on);
  // The settings sheet's toolbar page: the delays, the mode and the side.
  void applyToolbar(std::chrono::milliseconds unhideDelay, std::chrono::milliseconds hideDelay, bool docked, int side);
  void slideOut();
  void slideIn();
  // The pointer watch reports where the pointer is against these. The frame reads the pointer
  // itself as well: a pointer moved by a warp raises no event the watch sees.
  Rect edgeRectangle() const { return edgeRect_; }
  int edgeColumnX() const { return edgeColumn_; }
  void edge(EdgeEvent event);
  // The pointer counts as having left the window now.
  void mouseLeftNow();
  // The page started a drag: the window follows the pointer until its button is released.
  void beginDrag();
  void displayChanged();
  void centre();

  // The page and the phone.
  void onLoggedIn();
  void logIn();
  // Only after a login: the page has been told to close its session.
  void logOut();
  bool loginState4() const { return loginState_ == frame::kLoggedIn; }
  bool loggedOutByUser() const { return loggedOutByUser_; }
  // True once, after a login was asked for.
  bool takeLoginRequest();
  void bringUpForCall();
  void endOfCallHide();
  void ringStart();
  void ringStop();
  bool ringing() const { return ringing_; }
  // This version may no longer be used: the disabled page, once line 0 is idle.
  void switchToDisabled();
  void suspend();
  void resume();
  // The settings sheet on one of its pages, unless the program is ending.
  void openSettings(int page);
  int connectionState() const { return connectionState_; }

 private:
  void connectionPoll();
  void reload();
  void load(Page page);
  void onReadyState(int state);
  void saveWindowSettings();
  void destroy();
  void addTray();
  void setTrayIcon(int icon);
  void balloon(int title, int text, BalloonIcon icon);
  void applySize();
  void applyOutline();
  void dock();
  void animateTo(const Rect& from, const Rect& target);
  void slideStep();
  void autoHideCheck();
  void pointerPoll();
  void dragStep();
  void bringForward();
  bool pageLoaded() const { return page_ != Page::None && !waitingForFirstReady_; }

  MainFrameContext c_;
  frame::FrameHooks hooks_;
  WindowId window_ = -1;
  Page page_ = Page::None;
  frame::ConnectionPoll poll_;
  bool waitingForFirstReady_ = false;
  bool exiting_ = false;
  bool recoveryPending_ = false;
  bool disabledMode_ = false;
  bool suspended_ = false;
  int connectionState_ = frame::kNotConnected;
  int loginState_ = frame::kNotConnected;
  bool loginRequested_ = false;
  bool loggedOutByUser_ = false;
  bool ringing_ = false;
  // Size the page asked for; docked, the height is the work area's.
  int width_;
  int height_;
  // Docking.
  bool docked_ = false;
  bool hidden_ = false;
  int side_ = 0;
  std::optional<Monitor> monitor_;
  Rect saved_;     // the docked rectangle before the window slid out
  Rect edgeRect_;  // where the pointer counts as inside
  int edgeColumn_ = 0;
  std::unique_ptr<frame::SlideAnimation> slide_;
  std::chrono::milliseconds unhideDelay_{1};
  std::chrono::milliseconds hideDelay_{1};
  bool mouseInside_ = true;
  UiLoop::Clock::time_point lastLeave_{};
  UiLoop::Clock::time_point noAutoHideUntil_{};
  std::optional<EdgeEvent> lastPlace_;
  // Dragging: the pointer's offset from the window's top-left when the drag began.
  bool dragActive_ = false;
  Point dragOffset_;
  std::function<void()> onDestroyed_;
  std::function<void(bool loaded)> pageListener_;
};

}  // namespace vx::desktop
