#pragma once
// One secondary window (billing, a contact card or search): its page, its fades, the close
// protocol and dragging with snapping. It is the page's window as the bridge sees it.
#include <memory>
#include <optional>
#include <string>

#include "desktop/core/bridge/BridgeHost.hpp"
#include "desktop/core/bridge/FlashCall.hpp"
#include "desktop/core/ports/PopupWindows.hpp"
#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop {

class CWindowManager;

class CGenericWnd final : public bridge::HostWindow {
 public:
  // `fadeTimer` and the id after it are this window's own.
  CGenericWnd(CWindowManager& manager, std::string title, bridge::MovieKind kind, UiLoop::TimerId fadeTimer);
  ~CGenericWnd();
  CGenericWnd(const CGenericWnd&) = delete;
  CGenericWnd& operator=(const CGenericWnd&) = delete;

  // Makes the window and starts loading its page; fully transparent when window effects are on.
  bool create(const Rect& rect, bool keepAbove);
  // The program closes it: fading out first when window effects are on.
  void closeByProgram();
  void present();
  void setVisible(bool visible);
  bool exists() const { return popup_ != nullptr; }
  std::optional<Rect> rect() const;
  int alpha() const { return alpha_; }
  bridge::MovieKind kind() const { return kind_; }

  // bridge::HostWindow
  bool isMainFrame() const override { return false; }
  std::string title() const override { return title_; }
  void resize(int width, int height) override;
  void show() override;
  void post(bridge::HostMessage message) override;
  std::string* exportBuffer() override;
  void beginMove() override;

 private:
  void onCloseRequest();
  void fadeIn();
  void fadeInTick();
  void fadeOutTick();
  void moveTo(Point pointer);
  void postToSelf(void (CGenericWnd::*handler)());

  CWindowManager& manager_;
  std::string title_;
  bridge::MovieKind kind_;
  UiLoop::TimerId fadeInTimer_;
  UiLoop::TimerId fadeOutTimer_;
  std::unique_ptr<PopupWindow> popup_;
  bool closedByProgram_ = false;
  bool fadeInPending_ = true;
  bool fadedOut_ = false;
  int alpha_ = 0;
  Point dragOffset_;
  std::string exported_;  // the billing page's data, sent in pieces
  // Tasks posted to the loop check this, so none reaches a window that is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vx::desktop
