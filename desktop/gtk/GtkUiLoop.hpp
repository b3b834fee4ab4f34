#pragma once
// The GTK main loop as the core's UI loop.
#include <glib.h>

#include <map>
#include <memory>

#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop::gtk {

class GtkUiLoop final : public UiLoop {
 public:
  GtkUiLoop() = default;
  ~GtkUiLoop() override;
  GtkUiLoop(const GtkUiLoop&) = delete;
  GtkUiLoop& operator=(const GtkUiLoop&) = delete;

  void post(Task task) override;
  void setTimer(TimerId id, std::chrono::milliseconds interval, Task tick) override;
  void killTimer(TimerId id) override;
  Clock::time_point now() const override { return Clock::now(); }
  void quit() override;
  void run();

 private:
  std::map<TimerId, guint> timers_;  // UI thread only
  bool running_ = false;
  bool quitRequested_ = false;
};

}  // namespace vx::desktop::gtk
