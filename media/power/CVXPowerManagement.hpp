#pragma once
// Sleep and wake of the machine, reported to one registered function on the power thread.
//
// The thread listens for logind's PrepareForSleep on the system bus and holds a delay inhibitor
// meanwhile, so the phone can unregister before the machine sleeps: the inhibitor is let go once
// the callback has returned for the sleep, and taken again on wake. Without a system bus (or
// logind) the thread stays silent. Events (and their numbers) are those of the power broadcasts
// the control was written for.
#include <cstdint>

#include "platform/win32/Types.hpp"

namespace vx {

namespace power {
inline constexpr DWORD kQuerySuspend = 0;         // the answer decides
inline constexpr DWORD kQuerySuspendFailed = 2;
inline constexpr DWORD kSuspend = 4;              // logind: PrepareForSleep(true)
inline constexpr DWORD kResumeCritical = 6;
inline constexpr DWORD kResumeSuspend = 7;        // logind: PrepareForSleep(false)
}  // namespace power

// Returns whether to allow the machine to sleep; only read for power::kQuerySuspend.
using PowerCallback = bool (*)(DWORD event, DWORD flags, void* userData);

class CVXPowerManagement {
 public:
  // Counts a user; the first one's callback and user data are kept and the power thread starts.
  // The module instance is taken for the callers' sake; nothing here needs it.
  static void PowerInitialize(PowerCallback callback, void* userData, void* instance);
  // Drops a user; the last one stops the power thread and returns once it has ended (a call of
  // the callback in progress included), unless called from that callback. Extra calls are ignored.
  static void PowerShutdown();

  // Test seam: delivers `event` on the power thread as if the system had sent it. False when the
  // power thread does not run.
  static bool InjectPowerEvent(DWORD event, DWORD flags);
};

}  // namespace vx
