#pragma once
// Away mode from activity reports: every report tells the main page "not away" and restarts the
// idle timer; when the timer runs out the page is told "away" once.
#include <chrono>
#include <functional>

#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop {

class AwayWatch {
 public:
  AwayWatch(UiLoop& loop, std::function<void(bool away)> setAwayMode, std::chrono::milliseconds timeout);
  ~AwayWatch();
  AwayWatch(const AwayWatch&) = delete;
  AwayWatch& operator=(const AwayWatch&) = delete;

  void activity();

 private:
  void expired();

  UiLoop& loop_;
  std::function<void(bool away)> setAwayMode_;
  std::chrono::milliseconds timeout_;
};

}  // namespace vx::desktop
