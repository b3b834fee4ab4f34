#pragma once
// A handler connected to a GObject's signal, disconnected explicitly when its holder goes or is
// removed, not left to the object's end: what the handler's data points to may go before the object.
#include <glib-object.h>

#include <utility>

namespace vx::media {

class SignalHookup {
 public:
  SignalHookup() = default;
  SignalHookup(gpointer instance, const char *signal, GCallback callback, gpointer data)
      : instance_(g_object_ref(instance)), id_(g_signal_connect(instance, signal, callback, data)) {}
  ~SignalHookup() { remove(); }
  SignalHookup(SignalHookup &&other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  SignalHookup &operator=(SignalHookup &&other) noexcept {
    if (this != &other) {
      remove();
      instance_ = std::exchange(other.instance_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SignalHookup(const SignalHookup &) = delete;
  SignalHookup &operator=(const SignalHookup &) = delete;

  // No emission after this calls the handler; one running in another thread may still finish.
  void remove() {
    if (id_) g_signal_handler_disconnect(instance_, std::exchange(id_, 0));
    if (instance_) g_object_unref(std::exchange(instance_, nullptr));
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace vx::media
