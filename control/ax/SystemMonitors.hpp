#pragma once
// The control's link to the machine: address changes (network-adapter monitor) and sleep and
// wake (power management). Both monitors are process-wide; every attached client is told, on
// the monitor's thread.
#include "platform/win32/Types.hpp"

namespace vx::monitors {

struct Client {
  void* owner;
  void (*addressChanged)(void* owner);
  // Returns whether to allow the machine to sleep; only read for power::kQuerySuspend.
  bool (*power)(void* owner, DWORD event, DWORD flags);
};

// Adds a client; the first one starts both monitors.
void Attach(const Client& client);
// Removes the owner's client (a second call does nothing); the last one stops both monitors.
// Returns once no monitor callback is inside that client.
void Detach(void* owner);

}  // namespace vx::monitors
