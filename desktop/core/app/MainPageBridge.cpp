#include "desktop/core/app/MainPageBridge.hpp"

#include <cstdio>

#include "desktop/core/app/CMainFrame.hpp"
#include "desktop/core/app/Identity.hpp"
#include "desktop/core/bridge/FlashCall.hpp"
#include "desktop/core/bridge/MainPageRequests.hpp"
#include "desktop/core/phone/OrviMediaManager.hpp"

namespace vx::desktop {

MainPageBridge::MainPageBridge(MainPageBridgeContext context)
    : c_(std::move(context)),
      queue_([this](std::function<void()> task) { c_.loop.post(std::move(task)); }, *this, *this) {}

MainPageBridge::~MainPageBridge() {
  *alive_ = false;
  phone_.reset();
}

// A press that starts a drag of the floating window hands the drag to the frame; docked, the
// table's capture does.
std::optional<std::string> MainPageBridge::onPageCall(const std::string& xml) {
  ensurePhone();
  bool wasDragging = state_.dragging;
  bridge::BridgeContext context{*this, queue_, state_, this, c_.windows, phone_.get()};
  std::optional<std::string> reply = bridge::onFlashCall(xml, bridge::MovieKind::Main, context, this);
  if (state_.dragging && !wasDragging && !c_.frame.docked()) c_.frame.beginDrag();
  return reply;
}

std::optional<std::string> MainPageBridge::onSecondaryPageCall(const std::string& xml, bridge::MovieKind kind,
                                                               bridge::HostWindow& host) {
  bridge::BridgeContext context{*this, queue_, state_, this, c_.windows, phone_.get()};
  return bridge::onFlashCall(xml, kind, context, &host);
}

// The control is created the first time the page calls; one that cannot be created leaves the
// page without a phone (every phone request then does nothing) and is not tried again.
void MainPageBridge::ensurePhone() {
  if (phoneTried_) return;
  phoneTried_ = true;
  ComPtr<IDispatch> control = phone::OrviMediaManager::createControl();
  if (!control) std::fprintf(stderr, "vocarix-communicator: the phone control is not registered\n");
  phone_ = std::make_unique<phone::OrviMediaManager>(control, c_.sipServer, *this, queue_, *this);
  if (control && !phone_->connectEvents()) {
    std::fprintf(stderr, "vocarix-communicator: the phone control offers no events\n");
  }
}

void MainPageBridge::pageLoading() {
  loaded_ = false;
  saidReady_ = false;
  handshakeDone_ = false;
  state_.mainPageLoaded();
}

// A page's scripts run before its load has finished, so its "ready" may come first.
void MainPageBridge::pageLoaded() {
  loaded_ = true;
  handshakeWhenReady();
}

// Shown from the loop once the call that posted the box has returned, never inside it.
void MainPageBridge::postErrorBox(bridge::Box box) {
  std::weak_ptr<bool> alive = alive_;
  c_.loop.post([this, alive, box = std::move(box)] {
    if (alive.expired()) return;
    c_.dialogs.messageBox(box.caption, box.text,
                          box.kind == bridge::BoxKind::Error ? MessageIcon::Error : MessageIcon::Information);
  });
}

std::string MainPageBridge::title() const { return std::string(kTitle); }

void MainPageBridge::resize(int width, int height) { c_.frame.resize(width, height); }

void MainPageBridge::show() { c_.frame.open(); }

void MainPageBridge::post(bridge::HostMessage message) {
  std::weak_ptr<bool> alive = alive_;
  c_.loop.post([this, alive, message] {
    if (alive.expired()) return;
    switch (message) {
      case bridge::HostMessage::MainMovieReady:
        saidReady_ = true;
        return handshakeWhenReady();
      case bridge::HostMessage::LoggedIn: return loggedIn();
      case bridge::HostMessage::LogOut: return logOut();
      // The main frame has no fade of its own yet: it shows at once.
      case bridge::HostMessage::FadeIn: return show();
      case bridge::HostMessage::LogIn: return c_.frame.logIn();
      case bridge::HostMessage::MouseLeftToolbar: return c_.frame.mouseLeftNow();
      default: return;
    }
  });
}

// The page learns the window's mode and the stored credentials, and logs in by itself when the
// user chose to.
void MainPageBridge::handshakeWhenReady() {
  if (!ready() || handshakeDone_) return;
  handshakeDone_ = true;
  queue_.callMovie(bridge::toolBarModeRequest(c_.frame.docked()));
  queue_.callMovie(bridge::desktopCredentialsRequest(c_.properties.readCredential("Name"),
                                                     c_.properties.readCredential("Key")));
  bool requested = c_.frame.takeLoginRequest();
  if (!c_.frame.loggedOutByUser() && (c_.properties.autoLogon() || requested)) {
    queue_.callMovie(bridge::desktopLoginRequest());
  }
}

void MainPageBridge::loggedIn() {
  loggedIn_ = true;
  c_.frame.onLoggedIn();
}

// Only a page that logged in logs out: it is told at once, and replaced a moment later.
void MainPageBridge::logOut() {
  if (!c_.frame.loginState4()) return;
  loggedIn_ = false;
  if (phone_) phone_->disable();
  state_.sipClientEnabled = false;
  queue_.callNow(bridge::closeRequest());
  c_.frame.logOut();
}

frame::FrameHooks MainPageBridge::frameHooks() {
  frame::FrameHooks hooks;
  hooks.sipClientEnabled = [this] { return state_.sipClientEnabled; };
  hooks.disableSipClient = [this] {
    if (phone_) phone_->disable();
    state_.sipClientEnabled = false;
  };
  hooks.lineIdle = [this] { return !phone_ || phone_->lineIdle(0); };
  hooks.toolBarMode = [this](bool docked) { queue_.callMovie(bridge::toolBarModeRequest(docked)); };
  hooks.dragging = [this] { return state_.dragging; };
  hooks.endDrag = [this] { state_.dragging = false; };
  hooks.closePage = [this] {
    if (loggedIn_) queue_.callNow(bridge::closeRequest());
    loggedIn_ = false;
  };
  return hooks;
}

bool MainPageBridge::docked() const { return c_.frame.docked(); }

void MainPageBridge::captureMouse() { c_.frame.beginDrag(); }

void MainPageBridge::centre() { c_.frame.centre(); }

void MainPageBridge::ringStart() { c_.frame.ringStart(); }

void MainPageBridge::ringStop() { c_.frame.ringStop(); }

void MainPageBridge::shutDown() {
  if (phone_) phone_->disable();
  if (loggedIn_) queue_.callNow(bridge::closeRequest());
  loggedIn_ = false;
}

void MainPageBridge::requestExit() {
  if (c_.requestExit) c_.requestExit();
}

void MainPageBridge::requestHide() { c_.frame.hide(); }

bool MainPageBridge::mainPageShown() const { return c_.frame.page() == CMainFrame::Page::Communicator && ready(); }

bool MainPageBridge::serverReachable() const { return c_.servers.isServerAvailable(); }

void MainPageBridge::callerShown() {
  if (!c_.properties.showWindowOnCall()) return;
  shownForCall_ = true;
  c_.frame.bringUpForCall();
}

void MainPageBridge::callEnded() {
  if (!shownForCall_) return;
  shownForCall_ = false;
  if (c_.properties.autoHideAfterCall()) c_.frame.endOfCallHide();
}

}  // namespace vx::desktop
