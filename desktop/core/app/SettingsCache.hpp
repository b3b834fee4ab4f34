#pragma once
// The settings read once at start that the whole program consults; the settings sheet updates
// them together with the stored values.
#include <chrono>

namespace vx::desktop {

struct SettingsCache {
  bool autoLogon = false;
  bool useProxyCredentials = false;
  bool startMinimized = false;
  bool windowEffects = true;
  bool showBubbles = false;
  // After a tray click shows the docked window, auto-hide waits this long.
  std::chrono::milliseconds trayGracePeriod{4000};
};

}  // namespace vx::desktop
