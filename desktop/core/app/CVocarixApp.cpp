/*
 * Brings the program up and takes it down. InitInstance either hands "Open" to a copy that already
 * runs or claims the display and builds everything in turn: server selection, updater, main frame,
 * secondary windows and beeper, the bridge, language and cached settings; only then does it start
 * the timers and the pointer watch. createBridge connects the frame's hooks and page listener to
 * the bridge and to this object. ExitInstance detaches every callback that reaches the bridge
 * before destroying it. requestExit lets the frame close itself and ends the loop from the frame's
 * destroyed callback.
 */
#include "desktop/core/app/CVocarixApp.hpp"

#include <cstdlib>

#include "desktop/core/app/AppDefaults.hpp"
#include "desktop/core/sheet/SheetDefaults.hpp"
#include "desktop/core/app/Identity.hpp"
#include "desktop/core/app/LocalPage.hpp"
#include "desktop/core/bridge/MainPageRequests.hpp"
#include "desktop/core/windows/WindowsDefaults.hpp"
#include "platform/MarkupEscape.hpp"
#include "desktop/core/strings/StringIds.hpp"

namespace vx::desktop {

namespace {

// Column first, then left, top, right and bottom: x=10, y=0, width=300, height=800 gives right 310
// and bottom 800.
EdgeReport edgeReportOf(const Rect& rect, int column) {
  return {column, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

}  // namespace

// servers_ receives properties_, which is declared earlier and so already built.
CVocarixApp::CVocarixApp(Backends backends)
    : b_(std::move(backends)),
      properties_(b_.secrets),
      servers_(b_.loop, b_.http, properties_, b_.service, [this] { onProxyRefused(); }) {}

CVocarixApp::~CVocarixApp() = default;

bool CVocarixApp::InitInstance() {
  // Another copy holds the claim: it is told to open its window and this process ends.
  if (!b_.instance.claim()) {
    b_.instance.sendOpen();
    return false;
  }
  // Copies started later reach this frame; before the frame exists their request is dropped.
  b_.instance.listen([this] {
    if (frame_) frame_->open();
  });
  servers_.start();
  properties_.moveCredentialsToKeyring();
  startUpdater();
  // The frame's page-load callback is checkForUpdate, so each load of the main page may start an
  // update check.
  frame_ = std::make_unique<CMainFrame>(MainFrameContext{b_.loop, b_.windows, b_.movie, properties_, strings_,
                                                        servers_, cache_, b_.dataFolder,
                                                        [this] { checkForUpdate(); }, b_.tray, b_.notifier});
  if (!frame_->create()) return false;
  // Must come before createBridge: the bridge's context takes windows_.get() and *frame_, so both
  // must already exist.
  createSecondaryWindows();
  createBridge();
  LoadLanguage();
  readCache();
  // If the frame is already exiting at this point, the program ends before any timer or watch
  // starts.
  frame_->hide();
  if (frame_->exiting()) return false;
  frame_->startTimers();
  startIdleWatch();
  // Repeats the check only when an updater exists; checkForUpdate also skips it while no server
  // answers.
  if (updater_) b_.loop.setTimer(kUpdateCheckTimer, kUpdateCheckInterval, [this] { checkForUpdate(); });
  return true;
}

// The main page's bridge lives as long as the window and goes before it.
void CVocarixApp::createBridge() {
  bridge_ = std::make_unique<MainPageBridge>(MainPageBridgeContext{
      b_.loop, b_.movie, b_.dialogs, properties_, servers_, *frame_, phoneServiceHost(), [this] { requestExit(); },
      windows_.get(), [this] { return cache_.windowEffects; }});
  // Secondary windows are destroyed before the bridge hears that a page is loading.
  frame_->setPageListener([this](bool loaded) {
    if (loaded) {
      bridge_->pageLoaded();
    } else {
      // The secondary windows belong to the page that opened them.
      if (windows_) windows_->destroyAll();
      bridge_->pageLoading();
    }
  });
  b_.movie.setPageCallHandler([this](const std::string& xml) { return bridge_->onPageCall(xml); });
  // Starts from the bridge's own hooks and adds or replaces the ones owned by the program; each
  // guards an optional object that may be absent.
  frame::FrameHooks hooks = bridge_->frameHooks();
  hooks.showAbout = [this] { showAbout(); };
  hooks.requestExit = [this] { requestExit(); };
  hooks.openSettings = [this](int page) { openConfiguration(page); };
  hooks.beeperStart = [this] {
    if (ringBeeper_) ringBeeper_->ringStart();
  };
  hooks.beeperStop = [this] {
    if (ringBeeper_) ringBeeper_->ringStop();
  };
  hooks.secondaryWindowsOpen = [this] { return windows_ && windows_->anyOpen(); };
  hooks.secondaryWindowRects = [this] { return windows_ ? windows_->openRects() : std::vector<Rect>{}; };
  hooks.closeSecondaryWindows = [this] {
    if (windows_) windows_->destroyAll();
  };
  hooks.bringSecondaryWindowsForward = [this] {
    if (windows_) windows_->bringAllToFront();
  };
  // Each time the frame reports a new edge, it goes straight to the pointer watch.
  hooks.edgeChanged = [this](const Rect& rect, int column) {
    setEdge(edgeReportOf(rect, column));
  };
  frame_->setHooks(std::move(hooks));
}

void CVocarixApp::ExitInstance() {
  // The pointer watch stops first so no edge or activity report reaches the frame or away watch
  // while they go.
  if (b_.pointer) b_.pointer->stop();
  away_.reset();
  ringBeeper_.reset();
  windows_.reset();
  // The page handler, the page listener and the hooks all call bridge_, so they are cleared before
  // it is reset; the frame then outlives the bridge.
  b_.movie.setPageCallHandler(nullptr);
  if (bridge_) bridge_->shutDown();
  if (frame_) {
    frame_->setPageListener(nullptr);
    frame_->setHooks({});
  }
  bridge_.reset();
  b_.loop.killTimer(kUpdateCheckTimer);
  updater_.reset();
  frame_.reset();
  servers_.stop();
  strings_.reset();
}

void CVocarixApp::requestExit() {
  // With no frame the loop ends at once; with a frame already exiting, the earlier request's
  // callback ends the loop, so nothing is added.
  if (!frame_ || frame_->exiting()) {
    if (!frame_) b_.loop.quit();
    return;
  }
  frame_->exit([this] { b_.loop.quit(); });
}

std::string CVocarixApp::titleOrVersion(bool version) const {
  return std::string(version ? kVersion : kTitle);
}

void CVocarixApp::LoadLanguage() {
  strings_.load(b_.dataFolder, properties_.language());
}

void CVocarixApp::readCache() {
  cache_.windowEffects = properties_.windowEffects();
  cache_.showBubbles = properties_.showBubbles();
  cache_.startMinimized = properties_.minimized();
  cache_.useProxyCredentials = properties_.useProxyCredentials();
  cache_.autoLogon = properties_.autoLogon();
}

void CVocarixApp::showAbout() {
  std::string version = titleOrVersion(true);
  // Leading spaces go: "  2.5" becomes "2.5"; a version made only of spaces becomes empty.
  version.erase(0, version.find_first_not_of(' '));
  b_.dialogs.about(strings_.text(strings::kAboutCaption), titleOrVersion(false) + " " + version,
                   strings_.text(strings::kAboutNotice), strings_.text(strings::kOk));
}

// The windows call the bridge through the program, which outlives them.
void CVocarixApp::createSecondaryWindows() {
  if (b_.popups) {
    windows_ = std::make_unique<CWindowManager>(WindowManagerContext{
        b_.loop, *b_.popups, [this] { return cache_.windowEffects; },
        [this]() -> std::optional<std::string> {
          // Secondary windows get no address while no server answers.
          if (!servers_.isServerAvailable()) return std::nullopt;
          return servers_.getServerAddress().baseUrl;
        },
        [this] {
          // When the local disabled page cannot be rendered, the escaped connection-lost text is
          // shown instead; relative links resolve against the data folder.
          std::optional<std::string> html = renderLocalPage(b_.dataFolder, kDisabledPage, strings_);
          return LocalPageText{html.value_or(markupEscaped(strings_.text(strings::kConnectionLost))),
                               "file://" + b_.dataFolder + "/"};
        },
        [this] { return frame_ ? b_.windows.rect(frame_->window()) : Rect{}; },
        [this](const std::string& xml, bridge::MovieKind kind, bridge::HostWindow& host) -> std::optional<std::string> {
          // Calls that arrive after the bridge is gone get no answer.
          if (!bridge_) return std::nullopt;
          return bridge_->onSecondaryPageCall(xml, kind, host);
        }});
  }
  if (b_.beeper) {
    // The beep sounds only while a bridge exists and reports it enabled.
    ringBeeper_ = std::make_unique<RingBeeper>(b_.loop, *b_.beeper,
                                               [this] { return bridge_ && bridge_->beeperEnabled(); });
  }
}

// Away mode follows the pointer; the page hears of it once it is ready.
void CVocarixApp::startIdleWatch() {
  if (!b_.pointer) return;
  away_ = std::make_unique<AwayWatch>(b_.loop, [this](bool away) {
    // Away changes go to the page only while both bridge and frame exist.
    if (bridge_ && frame_) bridge_->callMovie(bridge::awayModeRequest(away));
  }, b_.idleTimeout);
  PointerWatch::Reports reports;
  reports.activity = [this] {
    if (away_) away_->activity();
  };
  // The docked toolbar's slide and the end of a drag take these; a floating frame has no use for them.
  // The docked frame slides in and out by the edge reports; a drag ends by the pointer's buttons.
  reports.edge = [this](EdgeKind kind) {
    if (frame_) frame_->edge(static_cast<EdgeEvent>(kind));
  };
  reports.leftReleased = [] {};
  // If the watch cannot start, the frame gets no edge reports and the away watch gets no activity.
  if (!b_.pointer->start(std::move(reports))) {
    std::fprintf(stderr, "vocarix-communicator: the pointer cannot be watched; away mode stays off\n");
    return;
  }
  // The first edge is sent once the watch runs; later ones come through the edgeChanged hook.
  if (frame_) setEdge(edgeReportOf(frame_->edgeRectangle(), frame_->edgeColumnX()));
}

void CVocarixApp::applyToolbar(const ToolbarChange& change) {
  if (frame_) {
    frame_->applyToolbar(std::chrono::milliseconds(change.unhideDelay), std::chrono::milliseconds(change.hideDelay),
                         change.docked, change.side);
  }
}

void CVocarixApp::setEdge(const EdgeReport& edge) {
  if (b_.pointer) b_.pointer->setEdge(edge);
}

void CVocarixApp::openConfiguration(int firstPage) {
  // The sheet runs modally, so sheetShown_ stops a second open while it is shown.
  if (!b_.sheet || sheetShown_) return;
  sheetShown_ = true;
  // Windows that are closing are destroyed before the sheet opens.
  if (windows_) windows_->destroyClosingWindows();
  ConfigSheet sheet(properties_, cache_, *this, b_.dataFolder);
  b_.sheet->run(sheet, strings_, firstPage);
  sheetShown_ = false;
}

// Credentials typed in the sheet fill the page's login form when it shows one.
void CVocarixApp::offerCredentials(const std::string& user, const std::string& password) {
  // Ignored unless the page is currently waiting for a login.
  if (bridge_ && bridge_->awaitingLogin()) bridge_->callMovie(bridge::desktopCredentialsRequest(user, password));
}

std::string phoneServiceHost() {
  const char* value = std::getenv(kPhoneServiceHostVariable);
  // An empty variable counts as unset.
  return value && *value ? value : VX_PHONE_SERVICE_HOST_BUILTIN;
}

void CVocarixApp::startUpdater() {
  if (!b_.updater) return;
  std::string version(kVersion);
  // Trimmed the same way as in showAbout before it goes to the updater.
  version.erase(0, version.find_first_not_of(' '));
  const UpdaterBackends& u = *b_.updater;
  updater_ = std::make_unique<Updater>(UpdaterContext{
      u.downloader, u.dialogs, b_.dialogs, strings_, properties_, SignatureCheck(u.key), version, u.temporaryFolder,
      [this] {
        if (frame_) frame_->switchToDisabled();
      },
      [this] { requestExit(); }, u.launch});
}

void CVocarixApp::checkForUpdate() {
  // Skipped without an updater or while no server answers.
  if (updater_ && servers_.isServerAvailable()) updater_->checkForUpdate(servers_.getServerAddress().baseUrl);
}

// Runs after the probe's answer is handled: the settings sheet is modal, and opened from inside
// the answer it would hold back the next probe for as long as it stays open.
void CVocarixApp::onProxyRefused() {
  b_.loop.post([this] {
    b_.dialogs.messageBox(strings_.text(strings::kError), strings_.text(strings::kProxyRefused), MessageIcon::Error);
    // The error box comes first; the settings sheet then opens on the proxy page.
    if (frame_) frame_->openSettings(kProxyPage);
  });
}

}  // namespace vx::desktop
