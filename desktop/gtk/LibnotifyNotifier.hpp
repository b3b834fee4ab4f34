#pragma once
// Balloons through the desktop's notification server (libnotify); without a server they are
// dropped.
#include "desktop/core/ports/Notifier.hpp"

namespace vx::desktop::gtk {

class LibnotifyNotifier final : public Notifier {
 public:
  LibnotifyNotifier();
  ~LibnotifyNotifier() override;
  LibnotifyNotifier(const LibnotifyNotifier&) = delete;
  LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

  void balloon(const std::string& title, const std::string& text, BalloonIcon icon) override;
};

}  // namespace vx::desktop::gtk
