#pragma once
// The ring while a call is offered: a beep every two seconds while the page has the beeper
// enabled. The main frame starts and stops it with the ringing.
#include <functional>

#include "desktop/core/ports/Beeper.hpp"
#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop {

class RingBeeper {
 public:
  // `enabled` is read at every beep, so the page may turn the beeper off during a ring.
  RingBeeper(UiLoop& loop, Beeper& beeper, std::function<bool()> enabled);
  ~RingBeeper();
  RingBeeper(const RingBeeper&) = delete;
  RingBeeper& operator=(const RingBeeper&) = delete;

  void ringStart();
  void ringStop();
  bool ringing() const { return ringing_; }

 private:
  void tick();

  UiLoop& loop_;
  Beeper& beeper_;
  std::function<bool()> enabled_;
  bool ringing_ = false;
};

}  // namespace vx::desktop
