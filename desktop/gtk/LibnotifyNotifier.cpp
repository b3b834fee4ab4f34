/*
 * Sends desktop notifications through libnotify, registering the program's title on construction
 * and releasing libnotify on destruction.
 */
#include "desktop/gtk/LibnotifyNotifier.hpp"

#include <libnotify/notify.h>

#include "desktop/core/app/Identity.hpp"

namespace vx::desktop::gtk {

namespace {

// A balloon goes away by itself after five seconds.
constexpr int kBalloonTimeoutMs = 5000;

}  // namespace

LibnotifyNotifier::LibnotifyNotifier() { notify_init(std::string(kTitle).c_str()); }

LibnotifyNotifier::~LibnotifyNotifier() { notify_uninit(); }

void LibnotifyNotifier::balloon(const std::string& title, const std::string& text, BalloonIcon icon) {
  NotifyNotification* notice = notify_notification_new(
      title.c_str(), text.c_str(), icon == BalloonIcon::Error ? "dialog-error" : "dialog-information");
  notify_notification_set_timeout(notice, kBalloonTimeoutMs);
  GError* error = nullptr;
  // A failed show, for instance with no notification server running, only frees the error; the
  // balloon is lost.
  if (!notify_notification_show(notice, &error)) g_clear_error(&error);
  // Only the local reference is dropped after showing.
  g_object_unref(notice);
}

}  // namespace vx::desktop::gtk
