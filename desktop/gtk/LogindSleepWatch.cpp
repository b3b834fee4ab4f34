/*
 * Reports system sleep and resume by subscribing to logind's PrepareForSleep signal on the system
 * bus; without a system bus the watch stays silent.
 */
#include "desktop/gtk/LogindSleepWatch.hpp"

namespace vx::desktop::gtk {

LogindSleepWatch::LogindSleepWatch(std::function<void(bool sleeping)> onSleep) : onSleep_(std::move(onSleep)) {
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  // Failure leaves bus_ null, which the destructor takes to mean there is nothing to unsubscribe.
  if (!bus_) {
    g_clear_error(&error);
    return;
  }
  subscription_ = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                                     "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
}

LogindSleepWatch::~LogindSleepWatch() {
  if (!bus_) return;
  g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_object_unref(bus_);
}

void LogindSleepWatch::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer self) {
  // logind sends true before sleeping and false after resuming; any other payload is ignored.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean sleeping = FALSE;
  g_variant_get(parameters, "(b)", &sleeping);
  auto* watch = static_cast<LogindSleepWatch*>(self);
  if (watch->onSleep_) watch->onSleep_(sleeping);
}

}  // namespace vx::desktop::gtk
