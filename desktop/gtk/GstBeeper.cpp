/*
 * Plays the ring beep with one GStreamer pipeline that runs for the whole ring. open() builds and
 * starts it with its volume gate muted. Each beep() unmutes the gate and arms a main-loop timer,
 * and onBeepEnd mutes it again. close() drops the timer, mutes, finishes a WAV file and frees the
 * pipeline. open() and the destructor both go through close(), so at most one pipeline exists at a
 * time.
 */
#include "desktop/gtk/GstBeeper.hpp"

#include <cstdio>

#include "desktop/core/ring/RingDefaults.hpp"
#include "desktop/gtk/GtkDefaults.hpp"

namespace vx::desktop::gtk {

GstBeeper::GstBeeper(std::string output) : output_(std::move(output)) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
}

GstBeeper::~GstBeeper() { close(); }

std::string GstBeeper::description() const {
  std::string source = "audiotestsrc is-live=true wave=sine freq=" + std::to_string(kBeepHz) +
                       " volume=" + std::to_string(kBeepVolume) + " ! volume name=gate mute=true ! audioconvert ! audioresample ! ";
  // Three tails: the desktop's output, a discarding sink that still keeps pace with the clock, or
  // a fixed raw format encoded to WAV into an element named "file" whose path open() sets.
  if (output_.empty()) return source + "autoaudiosink";
  if (output_ == kBeeperNullOutput) return source + "fakesink sync=true";
  return source + "audio/x-raw,format=S16LE,channels=1,rate=" + std::to_string(kBeeperFileRate) +
         " ! wavenc ! filesink name=file";
}

void GstBeeper::open() {
  close();
  GError* error = nullptr;
  pipeline_ = gst_parse_launch(description().c_str(), &error);
  // The parser can return a pipeline together with an error; both are released, and beep() then
  // does nothing because gate_ stays null.
  if (!pipeline_ || error) {
    std::fprintf(stderr, "vocarix-communicator: no ring beep: %s\n", error ? error->message : "no pipeline");
    if (error) g_error_free(error);
    if (pipeline_) gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    return;
  }
  // The file's path is set as a property, so no character in it is read as pipeline syntax.
  if (GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline_), "file")) {
    g_object_set(file, "location", output_.c_str(), nullptr);
    gst_object_unref(file);
  }
  // gst_bin_get_by_name returns a reference of its own, which close() gives back.
  gate_ = gst_bin_get_by_name(GST_BIN(pipeline_), "gate");
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

void GstBeeper::beep() {
  if (!gate_) return;
  g_object_set(gate_, "mute", FALSE, nullptr);
  // A beep during a beep restarts the timer, so the tone lasts a full length from the latest call.
  if (beepEnd_) g_source_remove(beepEnd_);
  beepEnd_ = g_timeout_add(kBeepLength.count(), onBeepEnd, this);
}

gboolean GstBeeper::onBeepEnd(gpointer self) {
  auto* beeper = static_cast<GstBeeper*>(self);
  // Cleared before returning G_SOURCE_REMOVE, so close() never removes a source GLib has already
  // dropped.
  beeper->beepEnd_ = 0;
  if (beeper->gate_) g_object_set(beeper->gate_, "mute", TRUE, nullptr);
  return G_SOURCE_REMOVE;
}

// The gate closes first, so nothing sounds after this returns; a file gets its end written.
void GstBeeper::close() {
  if (beepEnd_) g_source_remove(beepEnd_);
  beepEnd_ = 0;
  if (!pipeline_) return;
  if (gate_) g_object_set(gate_, "mute", TRUE, nullptr);
  if (!output_.empty() && output_ != kBeeperNullOutput) {
    gst_element_send_event(pipeline_, gst_event_new_eos());
    GstBus* bus = gst_element_get_bus(pipeline_);
    // The bus timeout is in nanoseconds; the wait ends at end-of-stream, at an error, or after
    // kBeeperCloseWait, whichever comes first.
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, std::chrono::duration_cast<std::chrono::nanoseconds>(kBeeperCloseWait).count(),
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (end) gst_message_unref(end);
    gst_object_unref(bus);
  }
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  if (gate_) gst_object_unref(gate_);
  gate_ = nullptr;
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
}

}  // namespace vx::desktop::gtk
