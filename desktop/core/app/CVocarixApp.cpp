#include "desktop/core/app/CVocarixApp.hpp"

#include <cstdio>
#include <cstdlib>

#include "desktop/core/app/AppDefaults.hpp"
#include "desktop/core/app/Identity.hpp"
#include "desktop/core/strings/StringIds.hpp"

namespace vx::desktop {

CVocarixApp::CVocarixApp(Backends backends)
    : b_(std::move(backends)),
      properties_(b_.secrets),
      servers_(b_.loop, b_.http, properties_, b_.service, [this] { onProxyRefused(); }) {}

CVocarixApp::~CVocarixApp() = default;

bool CVocarixApp::InitInstance() {
  if (!b_.instance.claim()) {
    b_.instance.sendOpen();
    return false;
  }
  b_.instance.listen([this] {
    if (frame_) frame_->open();
  });
  servers_.start();
  properties_.moveCredentialsToKeyring();
  startUpdater();
  frame_ = std::make_unique<CMainFrame>(MainFrameContext{b_.loop, b_.windows, b_.movie, properties_, strings_,
                                                        servers_, cache_, b_.dataFolder,
                                                        [this] { checkForUpdate(); }});
  if (!frame_->create()) return false;
  createBridge();
  LoadLanguage();
  readCache();
  frame_->hide();
  if (frame_->exiting()) return false;
  frame_->startTimers();
  if (updater_) b_.loop.setTimer(kUpdateCheckTimer, kUpdateCheckInterval, [this] { checkForUpdate(); });
  return true;
}

// The main page's bridge lives as long as the window and goes before it.
void CVocarixApp::createBridge() {
  bridge_ = std::make_unique<MainPageBridge>(MainPageBridgeContext{b_.loop, b_.movie, b_.dialogs, properties_, servers_,
                                                                   *frame_, phoneServiceHost(), [this] { requestExit(); }});
  frame_->setPageListener([this](bool loaded) {
    if (loaded) {
      bridge_->pageLoaded();
    } else {
      bridge_->pageLoading();
    }
  });
  b_.movie.setPageCallHandler([this](const std::string& xml) { return bridge_->onPageCall(xml); });
}

void CVocarixApp::ExitInstance() {
  b_.movie.setPageCallHandler(nullptr);
  if (bridge_) bridge_->shutDown();
  if (frame_) frame_->setPageListener(nullptr);
  bridge_.reset();
  b_.loop.killTimer(kUpdateCheckTimer);
  updater_.reset();
  frame_.reset();
  servers_.stop();
  strings_.reset();
}

void CVocarixApp::requestExit() {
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
  version.erase(0, version.find_first_not_of(' '));
  b_.dialogs.about(strings_.text(strings::kAboutCaption), titleOrVersion(false) + " " + version,
                   strings_.text(strings::kAboutNotice), strings_.text(strings::kOk));
}

std::string phoneServiceHost() {
  const char* value = std::getenv(kPhoneServiceHostVariable);
  return value && *value ? value : VX_PHONE_SERVICE_HOST_BUILTIN;
}

void CVocarixApp::startUpdater() {
  if (!b_.updater) return;
  std::string version(kVersion);
  version.erase(0, version.find_first_not_of(' '));
  const UpdaterBackends& u = *b_.updater;
  updater_ = std::make_unique<Updater>(UpdaterContext{
      u.downloader, u.dialogs, b_.dialogs, strings_, properties_, SignatureCheck(u.key), version, u.temporaryFolder,
      [] {
        // The main frame's disabled page is not there yet; the service stays usable meanwhile.
        std::fprintf(stderr, "vocarix-communicator: this version is below the service's minimum\n");
      },
      [this] { requestExit(); }, u.launch});
}

void CVocarixApp::checkForUpdate() {
  if (updater_ && servers_.isServerAvailable()) updater_->checkForUpdate(servers_.getServerAddress().baseUrl);
}

void CVocarixApp::onProxyRefused() {
  b_.dialogs.messageBox(strings_.text(strings::kError), strings_.text(strings::kProxyRefused), MessageIcon::Error);
}

}  // namespace vx::desktop
