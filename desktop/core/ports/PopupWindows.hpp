#pragma once
// The small borderless windows that each show one of the service's secondary pages (billing,
// contact cards, search): a window with its own page view, a rounded outline, an opacity, and a
// way to follow the pointer while the user drags it.
#include <functional>
#include <memory>
#include <string>

#include "desktop/core/ports/MovieHost.hpp"
#include "desktop/core/ports/Point.hpp"
#include "desktop/core/ports/WindowSystem.hpp"

namespace vx::desktop {

struct PopupSpec {
  std::string title;
  Rect rect;
  int cornerDiameter = 0;
  bool keepAbove = false;
};

class PopupWindow {
 public:
  // All run on the UI thread.
  struct Events {
    MovieHost::ReadyStateHandler readyState;
    MovieHost::PageCallHandler pageCall;
    // The user or the desktop asks the window to close; the window stays until destroyed.
    std::function<void()> closeRequest;
  };
  virtual ~PopupWindow() = default;  // destroys the window and its view
  virtual void loadUrl(const std::string& url) = 0;
  virtual void loadHtml(const std::string& html, const std::string& baseUrl) = 0;
  virtual Rect rect() const = 0;
  // Keeps the rounded outline fitted to the new size.
  virtual void setRect(const Rect& rect) = 0;
  // 0 is fully transparent, 255 opaque.
  virtual void setOpacity(int alpha) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Shows, raises and focuses the window.
  virtual void present() = 0;
  // While the left button stays down, `moved` gets every new pointer position on the screen.
  // False when the button is not down: nothing follows then.
  virtual bool followPointer(std::function<void(Point pointer)> moved) = 0;
};

class PopupWindows {
 public:
  virtual ~PopupWindows() = default;
  // Nothing when the window or its view could not be made.
  virtual std::unique_ptr<PopupWindow> create(const PopupSpec& spec, PopupWindow::Events events) = 0;
  virtual Point pointer() const = 0;
  // The work area of the monitor under `point`.
  virtual Rect workAreaAt(Point point) const = 0;
};

}  // namespace vx::desktop
