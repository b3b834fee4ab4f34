#pragma once
// The ring beep through GStreamer: a 400 Hz sine held muted while ringing and let through for
// 200 ms at each beep, to the desktop's sound output, to nothing, or to a WAV file.
#include <gst/gst.h>

#include <string>

#include "desktop/core/ports/Beeper.hpp"

namespace vx::desktop::gtk {

class GstBeeper final : public Beeper {
 public:
  // `output`: empty for the desktop's sound output, "null", or a WAV file's path.
  explicit GstBeeper(std::string output);
  ~GstBeeper() override;
  GstBeeper(const GstBeeper&) = delete;
  GstBeeper& operator=(const GstBeeper&) = delete;

  void open() override;
  void beep() override;
  void close() override;

 private:
  static gboolean onBeepEnd(gpointer self);
  std::string description() const;

  std::string output_;
  GstElement* pipeline_ = nullptr;
  GstElement* gate_ = nullptr;  // the volume element; owned by the pipeline
  guint beepEnd_ = 0;
};

}  // namespace vx::desktop::gtk
