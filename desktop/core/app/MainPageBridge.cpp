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

std::optional<std::string> MainPageBridge::onPageCall(const std::string& xml) {
  ensurePhone();
  bridge::BridgeContext context{*this, queue_, state_, this, c_.windows, phone_.get()};
  return bridge::onFlashCall(xml, bridge::MovieKind::Main, context, this);
}

std::optional<std::string> MainPageBridge::onSecondaryPageCall(const std::string& xml, bridge::MovieKind kind,
                                                               bridge::HostWindow& host) {
  bridge::BridgeContext context{*this, queue_, state_, this, c_.windows, phone_.get()};
  return bridge::onFlashCall(xml, kind, context, &host);
}

void MainPageBridge::ringStart() {
  if (c_.ringing) c_.ringing(true);
}

void MainPageBridge::ringStop() {
  if (c_.ringing) c_.ringing(false);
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
      case bridge::HostMessage::LoggedIn: loggedIn_ = true; return;
      case bridge::HostMessage::LogOut: return logOut();
      // The main frame has no fade of its own yet: it shows at once.
      case bridge::HostMessage::FadeIn: return show();
      default: return;
    }
  });
}

// The page learns the window's mode and the stored credentials, and logs in by itself when the
// user chose to.
void MainPageBridge::handshakeWhenReady() {
  if (!ready() || handshakeDone_) return;
  handshakeDone_ = true;
  queue_.callMovie(bridge::toolBarModeRequest(false));
  queue_.callMovie(bridge::desktopCredentialsRequest(c_.properties.readCredential("Name"),
                                                     c_.properties.readCredential("Key")));
  if (c_.properties.autoLogon()) queue_.callMovie(bridge::desktopLoginRequest());
}

void MainPageBridge::logOut() {
  loggedIn_ = false;
  if (phone_) phone_->disable();
  state_.sipClientEnabled = false;
  queue_.callNow(bridge::closeRequest());
}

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
  c_.frame.open();
}

void MainPageBridge::callEnded() {
  if (!shownForCall_) return;
  shownForCall_ = false;
  if (c_.properties.autoHideAfterCall()) c_.frame.hide();
}

}  // namespace vx::desktop
