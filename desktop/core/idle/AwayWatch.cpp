/*
 * Drives away mode from one UI-loop timer: each activity() clears away mode and re-arms the timer,
 * and its expiry turns away mode on.
 */
#include "desktop/core/idle/AwayWatch.hpp"

#include "desktop/core/idle/IdleDefaults.hpp"

namespace vx::desktop {

AwayWatch::AwayWatch(UiLoop& loop, std::function<void(bool away)> setAwayMode, std::chrono::milliseconds timeout)
    : loop_(loop), setAwayMode_(std::move(setAwayMode)), timeout_(timeout) {}

// The timer's callback captures this, so it must be killed before the watch goes away.
AwayWatch::~AwayWatch() { loop_.killTimer(kIdleTimer); }

void AwayWatch::activity() {
  setAwayMode_(false);
  loop_.setTimer(kIdleTimer, timeout_, [this] { expired(); });
}

void AwayWatch::expired() {
  loop_.killTimer(kIdleTimer);
  setAwayMode_(true);
}

}  // namespace vx::desktop
