#pragma once
// The user-interface thread's loop: work posted from any thread, repeating timers by id, and a
// monotonic clock. Window messages of a desktop program become tasks posted here.
#include <chrono>
#include <functional>

namespace vx::desktop {

class UiLoop {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;
  using TimerId = unsigned;

  virtual ~UiLoop() = default;
  // Safe from any thread; tasks run on the UI thread in the order they were posted.
  virtual void post(Task task) = 0;
  // Starts (or restarts) the repeating timer `id`; UI thread only.
  virtual void setTimer(TimerId id, std::chrono::milliseconds interval, Task tick) = 0;
  virtual void killTimer(TimerId id) = 0;
  virtual Clock::time_point now() const = 0;
  // Ends the loop once the current task returns.
  virtual void quit() = 0;
};

}  // namespace vx::desktop
