#pragma once
// Balloons: a short notice beside the tray icon that goes away by itself.
#include <string>

namespace vx::desktop {

enum class BalloonIcon { Information, Error };

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void balloon(const std::string& title, const std::string& text, BalloonIcon icon) = 0;
};

}  // namespace vx::desktop
