#pragma once
// The secondary windows on GTK: an undecorated window of ours with a page view of its own.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "desktop/core/ports/PopupWindows.hpp"
#include "desktop/gtk/GtkWindows.hpp"
#include "desktop/gtk/WebKitMovieHost.hpp"

namespace vx::desktop::gtk {

class GtkPopupWindows final : public PopupWindows {
 public:
  // Makes the view each new window shows its page in.
  using MakeHost = std::function<std::unique_ptr<WebKitMovieHost>()>;
  GtkPopupWindows(GtkWindows& windows, MakeHost makeHost) : windows_(windows), makeHost_(std::move(makeHost)) {}

  std::unique_ptr<PopupWindow> create(const PopupSpec& spec, PopupWindow::Events events) override;
  Point pointer() const override;
  Rect workAreaAt(Point point) const override;

 private:
  GtkWindows& windows_;
  MakeHost makeHost_;
};

}  // namespace vx::desktop::gtk
