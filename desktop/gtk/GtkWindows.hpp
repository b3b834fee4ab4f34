/*
 * Declares the id-based window system over GTK top-levels, plus widget() for the page view that
 * fills each window.
 */
#pragma once
// Top-level GTK windows for the core.
#include <gtk/gtk.h>

#include <map>

#include "desktop/core/ports/WindowSystem.hpp"

namespace vx::desktop::gtk {

class GtkWindows final : public WindowSystem {
 public:
  GtkWindows() = default;
  ~GtkWindows() override;
  GtkWindows(const GtkWindows&) = delete;
  GtkWindows& operator=(const GtkWindows&) = delete;

  WindowId create(const std::string& title, const Rect& rect) override;
  void destroy(WindowId window) override;
  void setRect(WindowId window, const Rect& rect) override;
  Rect rect(WindowId window) const override;
  void setCornerDiameter(WindowId window, int diameter) override;
  void show(WindowId window) override;
  void hide(WindowId window) override;
  void present(WindowId window) override;
  Rect primaryScreen() const override;
  void setKeepAbove(WindowId window, bool above) override;
  void setSkipTaskbar(WindowId window, bool skip) override;
  bool visible(WindowId window) const override;
  std::vector<Monitor> monitors() const override;
  std::optional<PointerState> pointer() const override;

  // The widget a movie host puts its view into.
  GtkWidget* widget(WindowId window) const;

 private:
  // Per window: the GTK top-level, owned by this object, and the corner diameter in pixels, 0
  // meaning square corners.
  struct Entry {
    GtkWidget* window = nullptr;
    int cornerDiameter = 0;
  };
  // Rebuilds the window's shape for the given size; does nothing when either side is zero or less.
  void applyShape(const Entry& entry, int width, int height);

  std::map<WindowId, Entry> windows_;
  // 0 is never handed out, so 0 never names a window.
  WindowId nextId_ = 1;
};

}  // namespace vx::desktop::gtk
