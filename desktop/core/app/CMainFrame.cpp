/*
 * Runs the desktop frame. This is one window that shows either the service's main page or a local
 * page, and it either floats or docks as a column at a screen edge, where it slides out and back.
 * Timers on the UI loop drive the work: connection polling, auto-hide, pointer polling, the slide
 * animation, drag following, and the delayed logout, recovery, disabled-switch and close steps.
 * docked_, hidden_, slide_ and exiting_ gate most operations. A window_ below 0 means there is no
 * window. Hooks passed to tell and ask carry events to the phone and the secondary windows, and
 * ask returns its default when a hook gives no answer.
 */
#include "desktop/core/app/CMainFrame.hpp"

#include <utility>

#include "desktop/core/app/AppDefaults.hpp"
#include "desktop/core/sheet/SheetDefaults.hpp"
#include "desktop/core/app/Identity.hpp"
#include "desktop/core/app/LocalPage.hpp"
#include "desktop/core/frame/AutoHide.hpp"
#include "desktop/core/frame/DockGeometry.hpp"
#include "desktop/core/frame/FloatingSnap.hpp"
#include "desktop/core/frame/FrameDefaults.hpp"
#include "desktop/core/strings/StringIds.hpp"
#include "desktop/core/windows/WindowsDefaults.hpp"
#include "platform/MarkupEscape.hpp"
#include "platform/registry/Registry.hpp"

namespace vx::desktop {

using namespace frame;

namespace {

// The timers that belong to a running frame; all of them stop when it goes.
constexpr UiLoop::TimerId kFrameTimers[] = {kConnectionPollTimer, kRecoveryReloadTimer, kCloseTimer,
                                            kDisabledSwitchTimer, kSlideTimer,          kUnhideTimer,
                                            kAutoHideTimer,       kPointerPollTimer,
                                            kLogoutTimer,         kDragFollowTimer};

}  // namespace

// The size starts at 320 by 240.
CMainFrame::CMainFrame(MainFrameContext context)
    : c_(std::move(context)), width_(kFrameWidth), height_(kFrameHeight) {}

// destroy returns at once when the window is already gone, so an exit that has completed followed
// by destruction tears down only once.
CMainFrame::~CMainFrame() { destroy(); }

bool CMainFrame::create() {
  // The floating rect is taken from the stored settings, sized 320 by 240 on the primary screen.
  Rect rect = c_.properties.floatingRect(c_.windows.primaryScreen(), kFrameWidth, kFrameHeight);
  window_ = c_.windows.create(std::string(kTitle), rect);
  // If the window cannot be created, no movie or tray icon is set up.
  if (window_ < 0) return false;
  c_.movie.create(window_, [this](int state) { onReadyState(state); });
  addTray();
  unhideDelay_ = std::chrono::milliseconds(c_.properties.unhideDelay());
  hideDelay_ = std::chrono::milliseconds(c_.properties.hideDelay());
  side_ = c_.properties.toolbarSide();
  std::vector<Monitor> monitors = c_.windows.monitors();
  // The monitor under the rect's corner is remembered, and dock then prefers that monitor.
  monitor_ = monitorAt(monitors, {rect.x, rect.y});
  if (c_.properties.toolbarMode()) {
    docked_ = true;
    // A docked column stays out of the taskbar, while a floating window appears in it.
    c_.windows.setSkipTaskbar(window_, true);
    dock();
  } else {
    c_.windows.setSkipTaskbar(window_, false);
    edgeRect_ = edgeRect(rect);
    applyOutline();
  }
  return true;
}

void CMainFrame::startTimers() {
  // Only these three timers repeat from the start. The others are set when a slide, drag, logout
  // or delayed step begins.
  c_.loop.setTimer(kConnectionPollTimer, kConnectionPollInterval, [this] { connectionPoll(); });
  c_.loop.setTimer(kAutoHideTimer, kAutoHideInterval, [this] { autoHideCheck(); });
  c_.loop.setTimer(kPointerPollTimer, kPointerPollInterval, [this] { pointerPoll(); });
}

void CMainFrame::addTray() {
  // Without a tray, the menu commands can only arrive through command().
  if (!c_.tray) return;
  const StringTable& s = c_.strings;
  std::vector<TrayMenuItem> menu = {{s.text(strings::kOpen), kCommandOpen},
                                    {s.text(strings::kConfigure), kCommandSettings},
                                    {"", 0},
                                    {s.text(strings::kLogin), kCommandLogin},
                                    {s.text(strings::kLogout), kCommandLogout},
                                    {s.text(strings::kExit), kCommandExit},
                                    {"", 0},
                                    {s.text(strings::kAbout), kCommandAbout}};
  c_.tray->add(kTrayIconNormal, std::string(kTitle), std::move(menu), [this](int id) { command(id); },
               [this](TrayClick click) { trayClick(click); });
}

void CMainFrame::setTrayIcon(int icon) {
  if (c_.tray) c_.tray->setIcon(icon);
}

void CMainFrame::balloon(int title, int text, BalloonIcon icon) {
  if (c_.notifier && c_.cache.showBubbles) c_.notifier->balloon(c_.strings.text(title), c_.strings.text(text), icon);
}

void CMainFrame::hide() {
  // A docked window is never hidden this way; it slides out instead.
  if (window_ < 0 || docked_) return;
  c_.windows.hide(window_);
}

void CMainFrame::open() {
  if (window_ < 0 || exiting_) return;
  // slideIn does nothing when the column is already in or sliding. present then runs only if the
  // column became visible.
  if (docked_) slideIn();
  if (!docked_ || c_.windows.visible(window_)) c_.windows.present(window_);
  tell(hooks_.bringSecondaryWindowsForward);
}

void CMainFrame::bringForward() {
  if (c_.windows.visible(window_)) c_.windows.present(window_);
  tell(hooks_.bringSecondaryWindowsForward);
}

void CMainFrame::command(int id) {
  switch (id) {
    case kCommandOpen: return open();
    case kCommandSettings: return openSettings(kLogonPage);
    case kCommandLogin: return logIn();
    case kCommandLogout:
    // Both logout commands lead to the same path.
    case kCommandLogoutToo: return logOut();
    case kCommandExit: return tell(hooks_.requestExit);
    case kCommandSlideOut: return slideOut();
    case kCommandSlideIn: return slideIn();
    case kCommandAbout: return tell(hooks_.showAbout);
    default: return;
  }
}

// Docked, a click slides the window in and holds it a while; floating, it toggles the window.
void CMainFrame::trayClick(TrayClick click) {
  if (click != TrayClick::Left || window_ < 0 || exiting_) return;
  if (docked_) {
    slideIn();
    bringForward();
    // Auto-hide is held off until now plus the grace period, because autoHideCheck passes this
    // time to shouldAutoHide.
    noAutoHideUntil_ = c_.loop.now() + c_.cache.trayGracePeriod;
    return;
  }
  // With no page loaded, a floating window is not toggled.
  if (page_ == Page::None) return;
  if (c_.windows.visible(window_)) {
    c_.windows.hide(window_);
    return;
  }
  c_.windows.present(window_);
  bringForward();
}

void CMainFrame::resize(int width, int height) {
  if (window_ < 0 || exiting_) return;
  width_ = width;
  // A docked column keeps its height, so only the width changes.
  if (!docked_) height_ = height;
  applySize();
}

void CMainFrame::applySize() {
  if (!docked_) {
    Rect rect = c_.windows.rect(window_);
    c_.windows.setRect(window_, {rect.x, rect.y, width_, height_});
    edgeRect_ = edgeRect(c_.windows.rect(window_));
  } else if (!hidden_) {
    dock();
  }
  applyOutline();
}

// Floating windows get rounded corners of diameter 15, and docked columns are square.
void CMainFrame::applyOutline() { c_.windows.setCornerDiameter(window_, docked_ ? 0 : kFloatingCornerDiameter); }

// The column at the side's edge of the remembered monitor's work area, or of the one nearest.
void CMainFrame::dock() {
  std::vector<Monitor> monitors = c_.windows.monitors();
  std::optional<Monitor> monitor = dockMonitor(monitors, monitor_, c_.windows.rect(window_));
  // When no monitor fits, the remembered one is kept. With none remembered, the window stays where
  // it is.
  if (monitor) monitor_ = monitor;
  if (!monitor_) return;
  Rect rect = dockRect(monitor_->workArea, side_, width_);
  c_.windows.setRect(window_, rect);
  c_.windows.setKeepAbove(window_, true);
  edgeRect_ = edgeRect(rect);
  edgeColumn_ = edgeColumn(monitor_->workArea, side_);
  // Clearing lastPlace_ makes the next pointer poll report the pointer's place again, even if that
  // place has not changed.
  lastPlace_.reset();
  tell(hooks_.edgeChanged, edgeRect_, edgeColumn_);
  applyOutline();
}

void CMainFrame::applyToolbar(std::chrono::milliseconds unhideDelay, std::chrono::milliseconds hideDelay, bool docked,
                              int side) {
  unhideDelay_ = unhideDelay;
  hideDelay_ = hideDelay;
  // Any side other than right means left.
  int newSide = side == kDockSideRight ? kDockSideRight : kDockSideLeft;
  // A docked column that is fully in and not sliding moves straight to the new side. In any other
  // case the side is only stored here, and setDocked does nothing when the mode is unchanged, so
  // the new side takes effect at the next dock.
  if (docked && docked_ && newSide != side_ && !hidden_ && !slide_) {
    side_ = newSide;
    dock();
    saveWindowSettings();
    return;
  }
  side_ = newSide;
  setDocked(docked);
}

void CMainFrame::setDocked(bool on) {
  if (window_ < 0 || exiting_ || on == docked_) return;
  // Any slide under way is dropped before the mode changes.
  slide_.reset();
  c_.loop.killTimer(kSlideTimer);
  if (on) {
    docked_ = true;
    dock();
    c_.windows.setSkipTaskbar(window_, true);
    c_.windows.present(window_);
  } else {
    docked_ = false;
    hidden_ = false;
    c_.loop.killTimer(kUnhideTimer);
    c_.windows.setKeepAbove(window_, false);
    c_.windows.setSkipTaskbar(window_, false);
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    // Undocking returns to 320 by 240, placed at the origin and then centred.
    c_.windows.setRect(window_, {0, 0, width_, height_});
    centre();
    applyOutline();
    c_.windows.present(window_);
  }
  // The main page is told the new mode only once it has loaded.
  if (page_ == Page::Communicator && pageLoaded()) tell(hooks_.toolBarMode, docked_);
  saveWindowSettings();
}

void CMainFrame::centre() {
  if (window_ < 0 || docked_) return;
  Rect screen = c_.windows.primaryScreen();
  std::vector<Monitor> monitors = c_.windows.monitors();
  // The work area of the monitor at the primary screen's corner is used when one is found. For
  // example, a 1920 by 1040 work area at 0,0 and a 320 by 240 window give x 800 and y 400.
  if (std::optional<Monitor> m = monitorAt(monitors, {screen.x, screen.y})) screen = m->workArea;
  Rect rect = c_.windows.rect(window_);
  rect.x = screen.x + (screen.width - rect.width) / 2;
  rect.y = screen.y + (screen.height - rect.height) / 2;
  c_.windows.setRect(window_, rect);
  edgeRect_ = edgeRect(rect);
}

void CMainFrame::slideOut() {
  // Ringing, a slide under way, or an open secondary window keeps the column in.
  if (!docked_ || hidden_ || ringing_ || slide_ || ask(hooks_.secondaryWindowsOpen, false)) return;
  // saved_ keeps the full rect, so slideIn knows where to return and saveWindowSettings knows what
  // to write while the column is out.
  saved_ = c_.windows.rect(window_);
  hidden_ = true;
  animateTo(saved_, collapsedRect(saved_, side_));
}

void CMainFrame::slideIn() {
  if (!docked_ || !hidden_ || slide_) return;
  hidden_ = false;
  c_.windows.show(window_);
  animateTo(collapsedRect(saved_, side_), saved_);
}

void CMainFrame::animateTo(const Rect& from, const Rect& target) {
  // Keep-above is set so the sliding column stays over other windows.
  c_.windows.setKeepAbove(window_, true);
  slide_ = std::make_unique<SlideAnimation>(from, target);
  c_.loop.setTimer(kSlideTimer, kSlideInterval, [this] { slideStep(); });
}

// A window slid all the way out is unmapped instead: a window cannot be of no width.
void CMainFrame::slideStep() {
  if (!slide_) return c_.loop.killTimer(kSlideTimer);
  Rect next = slide_->step();
  // Steps of zero width are skipped rather than set.
  if (next.width > 0) c_.windows.setRect(window_, next);
  if (!slide_->done()) return;
  slide_.reset();
  c_.loop.killTimer(kSlideTimer);
  if (hidden_) {
    c_.windows.hide(window_);
    return;
  }
  bringForward();
}

void CMainFrame::edge(EdgeEvent event) {
  switch (event) {
    case EdgeEvent::AtEdge:
      mouseInside_ = true;
      // The unhide timer fires once, since it kills itself, and only starts for a slid-out docked
      // column with a page.
      if (docked_ && hidden_ && page_ != Page::None) {
        c_.loop.setTimer(kUnhideTimer, unhideDelay_, [this] {
          c_.loop.killTimer(kUnhideTimer);
          slideIn();
        });
      }
      return;
    case EdgeEvent::Outside:
      c_.loop.killTimer(kUnhideTimer);
      // The leave time is recorded only on a move out from inside, and it starts the hide delay.
      if (mouseInside_) mouseLeftNow();
      return;
    case EdgeEvent::Inside:
      mouseInside_ = true;
      c_.loop.killTimer(kUnhideTimer);
      return;
  }
}

void CMainFrame::mouseLeftNow() {
  mouseInside_ = false;
  lastLeave_ = c_.loop.now();
}

void CMainFrame::autoHideCheck() {
  AutoHideInputs in{c_.loop.now(), noAutoHideUntil_, docked_, mouseInside_, lastLeave_, hideDelay_,
                    page_ != Page::None, pageLoaded(), hidden_, slide_ != nullptr,
                    ask(hooks_.dragging, false) || dragActive_};
  if (shouldAutoHide(in)) slideOut();
}

// The frame reads the pointer itself and reports each change of place, as the watch does.
void CMainFrame::pointerPoll() {
  if (!docked_ || exiting_) return;
  std::optional<PointerState> pointer = c_.windows.pointer();
  if (!pointer || !monitor_) return;
  EdgeEvent place = EdgeEvent::Outside;
  // AtEdge requires the pointer to be exactly on the edge column and inside the monitor. Inside
  // means within the column's rect, and anything else is Outside.
  if (pointer->at.x == edgeColumn_ && contains(monitor_->geometry, pointer->at)) {
    place = EdgeEvent::AtEdge;
  } else if (contains(edgeRect_, pointer->at)) {
    place = EdgeEvent::Inside;
  }
  // Only a change of place is passed on to edge().
  if (lastPlace_ == place) return;
  lastPlace_ = place;
  edge(place);
}

void CMainFrame::beginDrag() {
  if (window_ < 0 || dragActive_ || exiting_) return;
  std::optional<PointerState> pointer = c_.windows.pointer();
  if (!pointer) return;
  Rect rect = c_.windows.rect(window_);
  // The pointer's offset from the window's corner is kept, so the window follows the pointer
  // without jumping.
  dragOffset_ = {pointer->at.x - rect.x, pointer->at.y - rect.y};
  dragActive_ = true;
  c_.loop.setTimer(kDragFollowTimer, kDragFollowInterval, [this] { dragStep(); });
}

// Docked, the window moves to the side or the monitor the pointer is over; floating, it follows
// the pointer and snaps. The drag ends when the button is up, and the new place is written.
void CMainFrame::dragStep() {
  std::optional<PointerState> pointer = c_.windows.pointer();
  // Losing the pointer also ends the drag, and the new place is written.
  if (!pointer || !pointer->leftButton) {
    dragActive_ = false;
    c_.loop.killTimer(kDragFollowTimer);
    tell(hooks_.endDrag);
    saveWindowSettings();
    return;
  }
  std::vector<Monitor> monitors = c_.windows.monitors();
  std::optional<Monitor> under = monitorAt(monitors, pointer->at);
  if (!under) return;
  if (docked_) {
    int side = sideForPointer(under->workArea, pointer->at);
    bool otherMonitor = !monitor_ || monitor_->geometry != under->geometry;
    // A hidden or slid-out column does not move. A visible one moves only to another side or
    // another monitor.
    if (!c_.windows.visible(window_) || hidden_ || (side == side_ && !otherMonitor)) return;
    monitor_ = under;
    side_ = side;
    dock();
    // Counting the pointer as just left starts the hide delay from the moment of the move.
    mouseLeftNow();
    return;
  }
  Rect rect = c_.windows.rect(window_);
  Rect moved{pointer->at.x - dragOffset_.x, pointer->at.y - dragOffset_.y, rect.width, rect.height};
  std::vector<Rect> others = ask(hooks_.secondaryWindowRects, std::vector<Rect>{});
  // The floating window snaps to the work area and to the secondary windows, and an unchanged
  // result is not applied.
  Rect snapped = snapFloating(moved, under->workArea, others);
  if (snapped == rect) return;
  c_.windows.setRect(window_, snapped);
  edgeRect_ = edgeRect(snapped);
}

// A display change keeps a docked window at its edge: slid out, it comes back at once.
void CMainFrame::displayChanged() {
  if (!docked_ || window_ < 0) return;
  if (hidden_) {
    // A slide under way is dropped, and the column is put back at its full rect before it
    // re-docks.
    slide_.reset();
    c_.loop.killTimer(kSlideTimer);
    hidden_ = false;
    c_.windows.setRect(window_, saved_);
    c_.windows.show(window_);
  }
  dock();
}

void CMainFrame::connectionPoll() {
  // No polls run while a recovery reload is pending or while suspended.
  if (recoveryPending_ || suspended_) return;
  bool reachable = c_.servers.isServerAvailable();
  PollActions act = poll_.poll({reachable, connectionState_, page_ == Page::Communicator, disabledMode_,
                                c_.cache.showBubbles});
  if (act.connectionLost) {
    connectionState_ = kNotConnected;
    setTrayIcon(kTrayIconLost);
    if (act.lostBalloon) balloon(strings::kError, strings::kConnectionLost, BalloonIcon::Error);
    // Already on screen, the page stays as it is rather than flicker at every poll.
    if (page_ != Page::NoConnection) load(Page::NoConnection);
  }
  if (act.recovered) {
    setTrayIcon(kTrayIconNormal);
    balloon(strings::kInfo, strings::kConnectionRecovered, BalloonIcon::Information);
    // The page follows the recovery a little later; the loop keeps running meanwhile.
    recoveryPending_ = true;
    c_.loop.setTimer(kRecoveryReloadTimer, kRecoveryReloadDelay, [this] {
      c_.loop.killTimer(kRecoveryReloadTimer);
      recoveryPending_ = false;
      reload();
    });
  }
  if (act.reload) reload();
}

void CMainFrame::reload() {
  if (exiting_) return;
  // While the SIP client is enabled, a login is requested for the reloaded page, which
  // takeLoginRequest hands out.
  if (ask(hooks_.sipClientEnabled, false)) loginRequested_ = true;
  load(choosePage(c_.servers.isServerAvailable(), disabledMode_));
}

void CMainFrame::load(Page page) {
  // The window is hidden until onReadyState sees the new page complete.
  c_.windows.hide(window_);
  waitingForFirstReady_ = true;
  page_ = page;
  loginState_ = kNotConnected;
  if (pageListener_) pageListener_(false);
  tell(hooks_.closeSecondaryWindows);
  // Secondary windows close and the SIP client is disabled before any new page loads.
  tell(hooks_.disableSipClient);
  if (page == Page::Communicator) {
    c_.movie.loadUrl(c_.servers.getServerAddress().baseUrl + kMainMoviePath);
    if (c_.onCommunicatorLoad) c_.onCommunicatorLoad();
  } else {
    const char* name = page == Page::Disabled ? kDisabledPage : kNoConnectionPage;
    std::optional<std::string> html = renderLocalPage(c_.dataFolder, name, c_.strings);
    // If the local page cannot be rendered, the escaped connection-lost text is shown instead. The
    // data folder is the base URL, so the page's relative resources resolve there.
    c_.movie.loadHtml(html.value_or(markupEscaped(c_.strings.text(strings::kConnectionLost))),
                      "file://" + c_.dataFolder + "/");
  }
  width_ = kFrameWidth;
  height_ = kFrameHeight;
  applySize();
}

// A slid-out docked window stays out when its page is replaced; anything else shows once the
// page has loaded, unless a floating window starts minimized.
void CMainFrame::onReadyState(int state) {
  if (exiting_) return;
  if (state == kReadyStateFailed) {
    // Nothing is shown now: the next poll loads the page again.
    page_ = Page::None;
    if (pageListener_) pageListener_(false);
    return;
  }
  if (state == kReadyStateComplete && pageListener_) pageListener_(true);
  // The listener hears each complete load, but the window is shown only after the first one
  // following a load.
  if (state != kReadyStateComplete || !waitingForFirstReady_) return;
  waitingForFirstReady_ = false;
  if (docked_ && hidden_) return;
  // A floating window set to start minimized stays hidden, while a docked column always shows.
  if (docked_ || !c_.cache.startMinimized) c_.windows.show(window_);
}

// The request is returned and cleared in one step, so it is taken at most once.
bool CMainFrame::takeLoginRequest() { return std::exchange(loginRequested_, false); }

void CMainFrame::onLoggedIn() {
  loggedOutByUser_ = false;
  loginState_ = kLoggedIn;
  connectionState_ = kLoggedIn;
  setTrayIcon(kTrayIconLoggedIn);
  balloon(strings::kInfo, strings::kLoginSuccessful, BalloonIcon::Information);
}

void CMainFrame::logIn() {
  if (exiting_) return;
  loginRequested_ = true;
  loggedOutByUser_ = false;
  reload();
}

void CMainFrame::logOut() {
  if (loginState_ != kLoggedIn || exiting_) return;
  // The state is cleared at once, so a second logout request is ignored. The actual logout runs
  // after kLogoutDelay.
  loginState_ = kNotConnected;
  c_.loop.setTimer(kLogoutTimer, kLogoutDelay, [this] {
    c_.loop.killTimer(kLogoutTimer);
    loginRequested_ = false;
    loggedOutByUser_ = true;
    tell(hooks_.disableSipClient);
    load(choosePage(c_.servers.isServerAvailable(), disabledMode_));
  });
}

void CMainFrame::bringUpForCall() {
  if (window_ < 0 || exiting_) return;
  if (docked_) {
    slideIn();
    return;
  }
  c_.windows.present(window_);
}

void CMainFrame::endOfCallHide() {
  if (window_ < 0 || exiting_) return;
  if (docked_) {
    slideOut();
  } else {
    c_.windows.hide(window_);
  }
}

void CMainFrame::ringStart() {
  // The beeper starts only on the first ring, and ringing_ keeps the column from sliding out.
  if (!ringing_) tell(hooks_.beeperStart);
  ringing_ = true;
}

void CMainFrame::ringStop() {
  if (!ringing_) return;
  tell(hooks_.beeperStop);
  ringing_ = false;
}

// A call under way keeps its page: the switch waits for line 0 to be idle, or for the phone to go.
void CMainFrame::switchToDisabled() {
  auto doSwitch = [this] {
    c_.loop.killTimer(kDisabledSwitchTimer);
    disabledMode_ = true;
    load(Page::Disabled);
  };
  if (!ask(hooks_.sipClientEnabled, false)) return doSwitch();
  c_.loop.setTimer(kDisabledSwitchTimer, kDisabledSwitchInterval, [this, doSwitch] {
    if (!ask(hooks_.sipClientEnabled, false) || ask(hooks_.lineIdle, true)) doSwitch();
  });
}

void CMainFrame::openSettings(int page) {
  // The page number is forwarded to the openSettings hook; kLogonPage is the number the tray menu
  // sends.
  if (!exiting_) tell(hooks_.openSettings, page);
}

void CMainFrame::suspend() {
  if (window_ < 0 || exiting_) return;
  load(Page::NoConnection);
  connectionState_ = kNotConnected;
  setTrayIcon(kTrayIconLost);
  // suspended_ stops the connection poll until resume.
  suspended_ = true;
}

void CMainFrame::resume() {
  suspended_ = false;
  // resume does not reload; the next poll decides which page to show.
  setTrayIcon(kTrayIconNormal);
}

void CMainFrame::exit(std::function<void()> onDestroyed) {
  if (exiting_) return;
  exiting_ = true;
  onDestroyed_ = std::move(onDestroyed);
  // Only the timers that could load a page are stopped here; destroy stops the rest.
  for (UiLoop::TimerId id : {kDisabledSwitchTimer, kConnectionPollTimer, kRecoveryReloadTimer}) c_.loop.killTimer(id);
  if (c_.tray) c_.tray->remove();
  tell(hooks_.closeSecondaryWindows);
  c_.windows.hide(window_);
  tell(hooks_.closePage);
  // The page has kCloseDelay (1000 ms) to close before the window is destroyed. std::exchange
  // clears onDestroyed_, so it runs only once.
  c_.loop.setTimer(kCloseTimer, kCloseDelay, [this] {
    c_.loop.killTimer(kCloseTimer);
    destroy();
    if (onDestroyed_) std::exchange(onDestroyed_, nullptr)();
  });
}

// Floating, the window's own place; docked, the column's place (before it slid out).
void CMainFrame::saveWindowSettings() {
  if (window_ < 0) return;
  // A slid-out column writes the full rect it had before sliding out.
  Rect rect = docked_ && hidden_ ? saved_ : c_.windows.rect(window_);
  RegWriteBatch batch(HKEY_CURRENT_USER);
  c_.properties.writeInt("ToolbarMode", docked_ ? 1 : 0);
  c_.properties.writeInt("ToolbarSide", side_);
  c_.properties.writeInt("WindowPosX", rect.x);
  c_.properties.writeInt("WindowPosY", rect.y);
}

void CMainFrame::destroy() {
  if (window_ < 0) return;
  // Every frame timer stops, so none can fire into a destroyed window.
  for (UiLoop::TimerId id : kFrameTimers) c_.loop.killTimer(id);
  if (ringing_) tell(hooks_.beeperStop);
  // exit has already removed the tray icon, so it is only removed here when exit did not run.
  if (c_.tray && !exiting_) c_.tray->remove();
  // The settings are written before destroy because they read the window's rect.
  saveWindowSettings();
  c_.windows.destroy(window_);
  // From this point window_ is -1, so later calls that check window_ do nothing.
  window_ = -1;
}

}  // namespace vx::desktop
