#include "desktop/core/app/CMainFrame.hpp"

#include <utility>

#include "desktop/core/app/AppDefaults.hpp"
#include "desktop/core/app/Identity.hpp"
#include "desktop/core/app/LocalPage.hpp"
#include "desktop/core/strings/StringIds.hpp"
#include "platform/MarkupEscape.hpp"
#include "platform/registry/Registry.hpp"

namespace vx::desktop {

CMainFrame::~CMainFrame() { destroy(); }

bool CMainFrame::create() {
  Rect rect = c_.properties.floatingRect(c_.windows.primaryScreen(), kFrameWidth, kFrameHeight);
  window_ = c_.windows.create(std::string(kTitle), rect);
  if (window_ < 0) return false;
  c_.windows.setCornerDiameter(window_, kFloatingCornerDiameter);
  c_.movie.create(window_, [this](int state) { onReadyState(state); });
  return true;
}

void CMainFrame::startTimers() {
  c_.loop.setTimer(kConnectionPollTimer, kConnectionPollInterval, [this] { connectionPoll(); });
}

void CMainFrame::hide() {
  if (window_ >= 0) c_.windows.hide(window_);
}

void CMainFrame::open() {
  if (window_ < 0 || exiting_) return;
  c_.windows.present(window_);
}

void CMainFrame::resize(int width, int height) {
  if (window_ < 0 || exiting_) return;
  Rect rect = c_.windows.rect(window_);
  c_.windows.setRect(window_, {rect.x, rect.y, width, height});
}

void CMainFrame::connectionPoll() {
  if (recoveryPending_) return;
  if (!c_.servers.isServerAvailable()) {
    ++lostCount_;
    // Already on screen, the page stays as it is rather than flicker at every poll.
    if (lostCount_ > kLostPollsBeforeNoConnection && page_ != Page::NoConnection) load(Page::NoConnection);
    return;
  }
  if (lostCount_ >= kLostPollsForRecovery) {
    lostCount_ = 0;
    // The page follows the recovery a little later; the loop keeps running meanwhile.
    recoveryPending_ = true;
    c_.loop.setTimer(kRecoveryReloadTimer, kRecoveryReloadDelay, [this] {
      c_.loop.killTimer(kRecoveryReloadTimer);
      recoveryPending_ = false;
      reload();
    });
    return;
  }
  lostCount_ = 0;
  if (page_ != Page::Communicator) reload();
}

void CMainFrame::reload() {
  if (exiting_) return;
  load(c_.servers.isServerAvailable() ? Page::Communicator : Page::NoConnection);
}

void CMainFrame::load(Page page) {
  c_.windows.hide(window_);
  waitingForFirstReady_ = true;
  page_ = page;
  if (pageListener_) pageListener_(false);
  if (page == Page::Communicator) {
    c_.movie.loadUrl(c_.servers.getServerAddress().baseUrl + kMainMoviePath);
    if (c_.onCommunicatorLoad) c_.onCommunicatorLoad();
  } else {
    std::optional<std::string> html = renderLocalPage(c_.dataFolder, kNoConnectionPage, c_.strings);
    c_.movie.loadHtml(html.value_or(markupEscaped(c_.strings.text(strings::kConnectionLost))),
                      "file://" + c_.dataFolder + "/");
  }
  Rect rect = c_.windows.rect(window_);
  c_.windows.setRect(window_, {rect.x, rect.y, kFrameWidth, kFrameHeight});
}

void CMainFrame::onReadyState(int state) {
  if (exiting_) return;
  if (state == kReadyStateFailed) {
    // Nothing is shown now: the next poll loads the page again.
    page_ = Page::None;
    if (pageListener_) pageListener_(false);
    return;
  }
  if (state == kReadyStateComplete && pageListener_) pageListener_(true);
  if (state != kReadyStateComplete || !waitingForFirstReady_) return;
  waitingForFirstReady_ = false;
  if (!c_.cache.startMinimized) c_.windows.show(window_);
}

void CMainFrame::exit(std::function<void()> onDestroyed) {
  if (exiting_) return;
  exiting_ = true;
  onDestroyed_ = std::move(onDestroyed);
  c_.loop.killTimer(kConnectionPollTimer);
  c_.loop.killTimer(kRecoveryReloadTimer);
  c_.windows.hide(window_);
  c_.loop.setTimer(kCloseTimer, kCloseDelay, [this] {
    c_.loop.killTimer(kCloseTimer);
    destroy();
    if (onDestroyed_) std::exchange(onDestroyed_, nullptr)();
  });
}

void CMainFrame::saveWindowSettings() {
  Rect rect = c_.windows.rect(window_);
  HKEY root = HKEY_CURRENT_USER;
  RegWriteBatch batch(root);
  c_.properties.writeInt("ToolbarMode", 0);
  c_.properties.writeInt("ToolbarSide", c_.properties.toolbarSide());
  c_.properties.writeInt("WindowPosX", rect.x);
  c_.properties.writeInt("WindowPosY", rect.y);
}

void CMainFrame::destroy() {
  if (window_ < 0) return;
  c_.loop.killTimer(kConnectionPollTimer);
  c_.loop.killTimer(kRecoveryReloadTimer);
  c_.loop.killTimer(kCloseTimer);
  saveWindowSettings();
  c_.windows.destroy(window_);
  window_ = -1;
}

}  // namespace vx::desktop
