#pragma once
// One owned reference to a GStreamer object or caps, let go of when the holder goes or is reset.
#include <gst/gst.h>

#include <utility>

namespace vx::media {

inline void unrefGst(GstCaps *caps) { gst_caps_unref(caps); }
inline void unrefGst(gpointer object) { gst_object_unref(object); }

template <typename T>
class GstPtr {
 public:
  GstPtr() = default;
  explicit GstPtr(T *owned) : p_(owned) {}
  ~GstPtr() { reset(); }
  GstPtr(GstPtr &&other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GstPtr &operator=(GstPtr &&other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  GstPtr(const GstPtr &) = delete;
  GstPtr &operator=(const GstPtr &) = delete;

  T *get() const { return p_; }
  // Hands the reference over to a call that takes it.
  T *release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) unrefGst(std::exchange(p_, nullptr));
  }

 private:
  T *p_ = nullptr;
};

}  // namespace vx::media
