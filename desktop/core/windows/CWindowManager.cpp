/*
 * Keeps the secondary windows in two maps keyed by name. close moves a window from the open map to
 * the closing one and asks it to close. The window later calls postDestroyClosing, whose posted
 * task empties the closing map. Each window gets a fresh pair of fade timer ids from a counter
 * that wraps within the span.
 */
#include "desktop/core/windows/CWindowManager.hpp"

#include "desktop/core/bridge/BridgeDefaults.hpp"
#include "desktop/core/windows/WindowsDefaults.hpp"

namespace vx::desktop {
namespace {

// Any name other than billing or search opens a contact card.
bridge::MovieKind kindOf(const std::string& name) {
  if (name == bridge::kBillingWindow) return bridge::MovieKind::Billing;
  if (name == bridge::kSearchWindow) return bridge::MovieKind::Search;
  return bridge::MovieKind::ContactCard;
}

bridge::Rect toBridge(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

CWindowManager::~CWindowManager() {
  *alive_ = false;
  destroyAll();
}

void CWindowManager::bringForward(const std::string& name) {
  if (CGenericWnd* window = find(name)) window->present();
}

CGenericWnd* CWindowManager::find(const std::string& name) const {
  auto found = open_.find(name);
  return found == open_.end() ? nullptr : found->second.get();
}

UiLoop::TimerId CWindowManager::nextFadeTimers() {
  UiLoop::TimerId id = kFadeTimerBase + nextTimer_;
  // Ids come in pairs, one for each fade: a counter at 4 hands out base + 4 and base + 5 and moves
  // to 6, wrapping by the span.
  nextTimer_ = (nextTimer_ + 2) % kFadeTimerSpan;
  return id;
}

bool CWindowManager::open(const bridge::SecondaryWindowSpec& spec) {
  auto window = std::make_unique<CGenericWnd>(*this, spec.title, kindOf(spec.name), nextFadeTimers());
  const bridge::Rect& f = spec.frame;
  // A window that fails to create is destroyed here and nothing is recorded.
  if (!window->create({f.x, f.y, f.width, f.height}, spec.keepAbove)) return false;
  // Shown at once but fully transparent with effects on; otherwise its page shows it when complete.
  if (c_.windowEffects()) window->show();
  // An entry already under this name is replaced and its window destroyed.
  open_[spec.name] = std::move(window);
  return true;
}

void CWindowManager::close(const std::string& name) {
  auto found = open_.find(name);
  if (found == open_.end()) return;
  std::unique_ptr<CGenericWnd> window = std::move(found->second);
  open_.erase(found);
  // The reference is taken before the pointer moves into closing_, where the window stays alive.
  CGenericWnd& closing = *window;
  // A card opened again and closed while its earlier window still fades out: the older one goes now.
  closing_[name] = std::move(window);
  closing.closeByProgram();
}

bridge::Rect CWindowManager::mainFrameRect() const { return toBridge(c_.mainFrameRect()); }

bridge::Rect CWindowManager::workAreaUnderPointer() const {
  return toBridge(c_.popups.workAreaAt(c_.popups.pointer()));
}

// Clears every closing window, including any other one still fading out.
void CWindowManager::destroyClosingWindows() { closing_.clear(); }

void CWindowManager::destroyAll() {
  destroyClosingWindows();
  open_.clear();
}

void CWindowManager::bringAllToFront() {
  for (auto& [name, window] : open_) {
    if (window->exists()) window->present();
  }
}

void CWindowManager::showAll(bool visible) {
  for (auto& [name, window] : open_) window->setVisible(visible);
}

std::vector<Rect> CWindowManager::openRects() const {
  std::vector<Rect> rects;
  for (const auto& [name, window] : open_) {
    if (std::optional<Rect> r = window->rect()) rects.push_back(*r);
  }
  return rects;
}

void CWindowManager::postDestroyClosing() {
  std::weak_ptr<bool> alive = alive_;
  c_.loop.post([this, alive] {
    if (!alive.expired()) destroyClosingWindows();
  });
}

}  // namespace vx::desktop
