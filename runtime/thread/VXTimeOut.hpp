#pragma once
// A one-shot timer whose callback runs on a pool thread.
//
// Callbacks of one time-out never overlap: one that falls due while the last still runs follows
// it on the same pool thread. Armed time-outs do not hold threads: one timer thread watches every deadline on the
// monotonic clock and hands due callbacks to the pool. Whether a time-out fires is decided
// under its state lock, so a Cancel that wins means the callback never runs. Cancel never
// waits for a running callback (callers hold their own locks); destruction does, unless it
// happens inside that callback or the time-out was detached first. Debug builds report a
// waiting destruction made while holding a VXLock the callback takes: that wait can deadlock.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/Export.hpp"
#include "platform/win32/Types.hpp"
#include "runtime/thread/Priority.hpp"
#include "runtime/thread/VXLock.hpp"

namespace vx {

namespace detail {
struct TimeOutCore;

// Holds back every due time-out while it lives (they fire after it), and waits for callbacks
// being handed to the pool at its start. Taken by the thread pool while it shuts down.
class VX_EXPORT TimerDispatchPause {
 public:
  TimerDispatchPause();
  ~TimerDispatchPause();
  TimerDispatchPause(const TimerDispatchPause&) = delete;
  TimerDispatchPause& operator=(const TimerDispatchPause&) = delete;
};
}

class VX_EXPORT VXTimeOut {
 public:
  using Callback = void (*)(void* userData, VXTimeOut* timeOut);

  VXTimeOut();
  ~VXTimeOut();
  VXTimeOut(const VXTimeOut&) = delete;
  VXTimeOut& operator=(const VXTimeOut&) = delete;

  // Re-arms when already armed. Always returns true.
  bool Start(DWORD delayMs, Callback callback, void* userData, int priority = kPriorityNormal);
  // True when an armed time-out was cancelled; false when none was armed (also inside the callback).
  bool Cancel();
  bool IsArmed() const;
  // Disarms for good and lets destruction return at once, without waiting for a callback
  // already running: for owners destroyed under a lock their callback takes. Such a callback
  // must then not touch its VXTimeOut, nor anything its owner frees.
  void Detach();

 private:
  VXLock lock_;  // serialises Start, Cancel and destruction; taken before the core's state lock
  std::shared_ptr<detail::TimeOutCore> core_;
  // The armed deadline's key in the timer thread's table, guarded by lock_.
  std::pair<std::chrono::steady_clock::time_point, std::uint64_t> armedKey_{};
};

}  // namespace vx
