#pragma once
// Top-level windows as the core needs them: geometry, outline, visibility and stacking.
#include <optional>
#include <string>
#include <vector>

#include "desktop/core/ports/Point.hpp"

namespace vx::desktop {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// A screen and the part of it that panels leave to windows.
struct Monitor {
  Rect geometry;
  Rect workArea;
  bool operator==(const Monitor&) const = default;
};

struct PointerState {
  Point at;
  bool leftButton = false;
};

using WindowId = int;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // An undecorated, hidden top-level window; the movie host draws into it.
  virtual WindowId create(const std::string& title, const Rect& rect) = 0;
  virtual void destroy(WindowId window) = 0;
  virtual void setRect(WindowId window, const Rect& rect) = 0;
  virtual Rect rect(WindowId window) const = 0;
  // Rounds the window's outline with corner ellipses of `diameter` pixels; 0 is a plain rectangle.
  virtual void setCornerDiameter(WindowId window, int diameter) = 0;
  virtual void show(WindowId window) = 0;
  virtual void hide(WindowId window) = 0;
  // Shows the window if needed and raises it above the others.
  virtual void present(WindowId window) = 0;
  virtual Rect primaryScreen() const = 0;
  // Above every other window, and left out of the task bar, while docked.
  virtual void setKeepAbove(WindowId window, bool above) = 0;
  virtual void setSkipTaskbar(WindowId window, bool skip) = 0;
  virtual bool visible(WindowId window) const = 0;
  // Every monitor; empty when the display gives no monitor information.
  virtual std::vector<Monitor> monitors() const = 0;
  // Where the pointer is on the whole desktop; nothing when it cannot be read.
  virtual std::optional<PointerState> pointer() const = 0;
};

}  // namespace vx::desktop
