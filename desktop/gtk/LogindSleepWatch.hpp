#pragma once
// The machine's sleep and wake as logind announces them on the system bus (PrepareForSleep),
// delivered on the GLib main loop. Without a system bus or logind it stays silent.
#include <gio/gio.h>

#include <functional>

namespace vx::desktop::gtk {

class LogindSleepWatch {
 public:
  // `onSleep(true)` before the machine sleeps, `onSleep(false)` once it has woken.
  explicit LogindSleepWatch(std::function<void(bool sleeping)> onSleep);
  ~LogindSleepWatch();
  LogindSleepWatch(const LogindSleepWatch&) = delete;
  LogindSleepWatch& operator=(const LogindSleepWatch&) = delete;

 private:
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer self);

  std::function<void(bool sleeping)> onSleep_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
};

}  // namespace vx::desktop::gtk
