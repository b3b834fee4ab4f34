/*
 * Drives one secondary window through its life. create loads the page from the service, or the
 * local page when there is none. The page's completion fades the window in on a timer. A close by
 * the program fades it out, then releases the popup and asks the manager to delete it. Handlers
 * that could run while the popup's own callbacks are on the stack are posted to the UI loop, and
 * they run only while the window still exists.
 */
#include "desktop/core/windows/CGenericWnd.hpp"

#include "desktop/core/windows/CWindowManager.hpp"
#include "desktop/core/windows/Fade.hpp"
#include "desktop/core/windows/SnapRules.hpp"
#include "desktop/core/windows/WindowsDefaults.hpp"

namespace vx::desktop {
namespace {

const char* moviePath(bridge::MovieKind kind) {
  switch (kind) {
    case bridge::MovieKind::Billing: return kBillingMoviePath;
    case bridge::MovieKind::Search: return kSearchMoviePath;
    default: return kContactCardMoviePath;
  }
}

}  // namespace

CGenericWnd::CGenericWnd(CWindowManager& manager, std::string title, bridge::MovieKind kind,
                         UiLoop::TimerId fadeTimer)
    : manager_(manager), title_(std::move(title)), kind_(kind), fadeInTimer_(fadeTimer), fadeOutTimer_(fadeTimer + 1) {}

// Both fade timers are stopped so no tick reaches the destroyed window; posted tasks are held off
// by alive_ expiring when the member is destroyed.
CGenericWnd::~CGenericWnd() {
  *alive_ = false;
  UiLoop& loop = manager_.context().loop;
  loop.killTimer(fadeInTimer_);
  loop.killTimer(fadeOutTimer_);
}

bool CGenericWnd::create(const Rect& rect, bool keepAbove) {
  const WindowManagerContext& c = manager_.context();
  PopupWindow::Events events;
  events.pageCall = [this](const std::string& xml) { return manager_.context().pageCall(xml, kind_, *this); };
  events.readyState = [](int) {};
  // Handled once the window's own handler has returned, since it may destroy the window.
  events.closeRequest = [this] { postToSelf(&CGenericWnd::onCloseRequest); };
  popup_ = c.popups.create(PopupSpec{title_, rect, kSecondaryCornerDiameter, keepAbove}, std::move(events));
  if (!popup_) return false;
  if (std::optional<std::string> base = c.serviceBaseUrl()) {
    popup_->loadUrl(*base + moviePath(kind_));
  } else {
    LocalPageText page = c.disabledPage();
    popup_->loadHtml(page.html, page.baseUrl);
  }
  alpha_ = 0;
  if (c.windowEffects()) popup_->setOpacity(0);
  return true;
}

void CGenericWnd::present() {
  if (popup_) popup_->present();
}

void CGenericWnd::setVisible(bool visible) {
  if (!popup_) return;
  if (visible) {
    popup_->show();
  } else {
    popup_->hide();
  }
}

std::optional<Rect> CGenericWnd::rect() const {
  if (!popup_) return std::nullopt;
  return popup_->rect();
}

void CGenericWnd::resize(int width, int height) {
  if (!popup_) return;
  Rect r = popup_->rect();
  popup_->setRect({r.x, r.y, width, height});
}

void CGenericWnd::show() {
  if (popup_) popup_->show();
}

std::string* CGenericWnd::exportBuffer() { return kind_ == bridge::MovieKind::Billing ? &exported_ : nullptr; }

void CGenericWnd::post(bridge::HostMessage message) {
  // Every other message is ignored.
  if (message == bridge::HostMessage::FadeIn) postToSelf(&CGenericWnd::fadeIn);
}

void CGenericWnd::postToSelf(void (CGenericWnd::*handler)()) {
  std::weak_ptr<bool> alive = alive_;
  manager_.context().loop.post([this, alive, handler] {
    // The weak copy expires once the window's alive_ is destroyed, so a task still on the loop
    // then does nothing.
    if (!alive.expired()) (this->*handler)();
  });
}

// Only the first request fades in; the page may report completion more than once.
void CGenericWnd::fadeIn() {
  if (!fadeInPending_) return;
  fadeInPending_ = false;
  if (manager_.context().windowEffects()) {
    manager_.context().loop.setTimer(fadeInTimer_, kFadeInterval, [this] { fadeInTick(); });
  }
}

void CGenericWnd::fadeInTick() {
  // Steps 0, 80, 160, 240 and then 255, where the timer stops; the opacity is applied only while
  // effects are on.
  FadeStep step = fadeInStep(alpha_);
  alpha_ = step.alpha;
  if (step.done) manager_.context().loop.killTimer(fadeInTimer_);
  if (popup_ && manager_.context().windowEffects()) popup_->setOpacity(alpha_);
}

void CGenericWnd::closeByProgram() {
  closedByProgram_ = true;
  postToSelf(&CGenericWnd::onCloseRequest);
}

// Neither the user nor the desktop closes a secondary window: only its page, through the program.
void CGenericWnd::onCloseRequest() {
  // A close from the user or the desktop arrives without closedByProgram_ set and is dropped. With
  // effects on, the first program close starts the fade-out. fadeOutTick then posts this handler
  // again with fadedOut_ set, and that second pass releases the popup.
  if (!closedByProgram_ || !popup_) return;
  const WindowManagerContext& c = manager_.context();
  if (fadedOut_ || !c.windowEffects()) {
    c.loop.killTimer(fadeInTimer_);
    popup_.reset();
    // Deletion is posted so the window is not destroyed while this handler is still running.
    manager_.postDestroyClosing();
    return;
  }
  c.loop.killTimer(fadeInTimer_);
  // The fade-out starts from full opacity wherever an unfinished fade-in stopped.
  alpha_ = kOpaque;
  c.loop.setTimer(fadeOutTimer_, kFadeInterval, [this] { fadeOutTick(); });
}

void CGenericWnd::fadeOutTick() {
  const WindowManagerContext& c = manager_.context();
  FadeStep step = fadeOutStep(alpha_);
  alpha_ = step.alpha;
  if (step.done) {
    c.loop.killTimer(fadeOutTimer_);
    fadedOut_ = true;
    // Set to 0 even if effects were turned off during the fade, so the window is invisible before
    // it is released.
    if (popup_) popup_->setOpacity(0);
    postToSelf(&CGenericWnd::onCloseRequest);
    return;
  }
  if (popup_ && c.windowEffects()) popup_->setOpacity(alpha_);
}

// The page said a press begins a drag: the window follows the pointer, keeping the spot that was
// pressed under it, until the button is released.
void CGenericWnd::beginMove() {
  if (!popup_) return;
  Point pointer = manager_.context().popups.pointer();
  Rect r = popup_->rect();
  // A press at (500, 300) on a window at (450, 280) gives an offset of (50, 20), so a pointer at
  // (600, 400) puts the window at (550, 380) before snapping.
  dragOffset_ = {pointer.x - r.x, pointer.y - r.y};
  popup_->followPointer([this](Point p) { moveTo(p); });
}

void CGenericWnd::moveTo(Point pointer) {
  if (!popup_) return;
  const WindowManagerContext& c = manager_.context();
  // The list includes this window's own rectangle; dragTo skips the one equal to the current
  // rectangle.
  std::vector<Rect> others = manager_.openRects();
  popup_->setRect(
      dragTo(pointer, dragOffset_, popup_->rect(), c.popups.workAreaAt(pointer), c.mainFrameRect(), others));
}

}  // namespace vx::desktop
