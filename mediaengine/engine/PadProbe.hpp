#pragma once
// A probe on a pad, removed explicitly when its holder goes or is removed, not left to the pad's end:
// what the probe's data points to may go before the pad does.
#include <gst/gst.h>

#include <utility>

#include "mediaengine/engine/GstPtr.hpp"

namespace vx::media {

class PadProbe {
 public:
  PadProbe() = default;
  PadProbe(GstPad *pad, GstPadProbeType type, GstPadProbeCallback callback, gpointer data, GDestroyNotify destroy)
      : pad_(GST_PAD(gst_object_ref(pad))), id_(gst_pad_add_probe(pad, type, callback, data, destroy)) {}
  ~PadProbe() { remove(); }
  PadProbe(PadProbe &&other) noexcept : pad_(std::move(other.pad_)), id_(std::exchange(other.id_, 0)) {}
  PadProbe &operator=(PadProbe &&other) noexcept {
    if (this != &other) {
      remove();
      pad_ = std::move(other.pad_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  PadProbe(const PadProbe &) = delete;
  PadProbe &operator=(const PadProbe &) = delete;

  bool active() const { return id_ != 0; }
  // The probe's data is let go of once no thread runs its callback any more.
  void remove() {
    if (id_) gst_pad_remove_probe(pad_.get(), std::exchange(id_, 0));
    pad_.reset();
  }

 private:
  GstPtr<GstPad> pad_;
  gulong id_ = 0;
};

}  // namespace vx::media
