/*
 * Keeps each window as a record in a map keyed by its id. Ids start at 1 and only grow, so a
 * destroyed window's id is never handed out again. Calls on an unknown or destroyed id throw
 * std::out_of_range from map::at. The optional Journal records creation, destruction and
 * visibility changes.
 */
#pragma once
// Windows as plain records on a screen of a size the test chooses.
#include <map>

#include "desktop/core/ports/WindowSystem.hpp"
#include "tests/desktop/support/Journal.hpp"

namespace vx::desktop::test {

class FakeWindowSystem final : public WindowSystem {
 public:
  struct Window {
    std::string title;
    Rect rect;
    int cornerDiameter = 0;
    bool visible = false;
    int presented = 0;
    bool keepAbove = false;
    bool skipTaskbar = true;
  };

  explicit FakeWindowSystem(Journal* journal = nullptr, Rect screen = {0, 0, 1024, 768})
      : journal_(journal), screen_(screen) {}

  WindowId create(const std::string& title, const Rect& rect) override {
    note("create " + title);
    WindowId id = next_++;
    // A new window keeps its title and rect and starts hidden, with corner diameter 0, not kept
    // above and left out of the taskbar.
    windows_[id] = Window{title, rect};
    return id;
  }
  void destroy(WindowId window) override {
    note("destroy");
    windows_.erase(window);
  }
  void setRect(WindowId window, const Rect& rect) override { windows_.at(window).rect = rect; }
  Rect rect(WindowId window) const override { return windows_.at(window).rect; }
  void setCornerDiameter(WindowId window, int diameter) override { windows_.at(window).cornerDiameter = diameter; }
  void show(WindowId window) override {
    note("show");
    windows_.at(window).visible = true;
  }
  void hide(WindowId window) override {
    note("hide");
    windows_.at(window).visible = false;
  }
  // present also shows the window and counts each call, so tests can tell a raise from a plain
  // show.
  void present(WindowId window) override {
    note("present");
    windows_.at(window).visible = true;
    ++windows_.at(window).presented;
  }
  Rect primaryScreen() const override { return screen_; }
  void setKeepAbove(WindowId window, bool above) override { windows_.at(window).keepAbove = above; }
  void setSkipTaskbar(WindowId window, bool skip) override { windows_.at(window).skipTaskbar = skip; }
  bool visible(WindowId window) const override { return windows_.at(window).visible; }
  // One monitor, the whole screen, unless the test sets others.
  std::vector<Monitor> monitors() const override {
    // Until setMonitors is called, there is one monitor whose two rectangles both equal the
    // screen.
    return monitors_ ? *monitors_ : std::vector<Monitor>{{screen_, screen_}};
  }
  // Empty until movePointer is called.
  std::optional<PointerState> pointer() const override { return pointer_; }

  void setMonitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }
  void movePointer(Point at, bool leftButton = false) { pointer_ = PointerState{at, leftButton}; }

  bool exists(WindowId window) const { return windows_.count(window) != 0; }
  const Window& window(WindowId window) const { return windows_.at(window); }
  std::size_t count() const { return windows_.size(); }

 private:
  void note(std::string entry) {
    if (journal_) journal_->add(std::move(entry));
  }
  Journal* journal_;
  Rect screen_;
  std::optional<std::vector<Monitor>> monitors_;
  std::optional<PointerState> pointer_;
  std::map<WindowId, Window> windows_;
  WindowId next_ = 1;
};

}  // namespace vx::desktop::test
