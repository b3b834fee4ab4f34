/*
 * Opens the beeper and a repeating timer while ringing, with the first beep one interval after the
 * start. Repeated start or stop calls do nothing, and the destructor stops so no tick outlives the
 * object.
 */
#include "desktop/core/ring/RingBeeper.hpp"

#include "desktop/core/ring/RingDefaults.hpp"

namespace vx::desktop {

RingBeeper::RingBeeper(UiLoop& loop, Beeper& beeper, std::function<bool()> enabled)
    : loop_(loop), beeper_(beeper), enabled_(std::move(enabled)) {}

RingBeeper::~RingBeeper() { ringStop(); }

void RingBeeper::ringStart() {
  if (ringing_) return;
  ringing_ = true;
  beeper_.open();
  loop_.setTimer(kBeepTimer, kBeepInterval, [this] { tick(); });
}

void RingBeeper::ringStop() {
  if (!ringing_) return;
  ringing_ = false;
  loop_.killTimer(kBeepTimer);
  beeper_.close();
}

void RingBeeper::tick() {
  if (enabled_()) beeper_.beep();
}

}  // namespace vx::desktop
