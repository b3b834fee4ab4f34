#include "mediaengine/engine/SendPacer.hpp"

#include <sched.h>

#include <memory>

#include "mediaengine/engine/Engine.hpp"

namespace vx::media {
namespace {

// A packet due further ahead than this is not waited for: its time stamp is not the clock's.
constexpr GstClockTime kMaxWait = GST_SECOND;
constexpr const char *kSenderMark = "vx-paced-sender";

struct Pacer {
  GstClockTime delay = 0;
  // Streaming thread of the pad only.
  GstClockTime firstSend = GST_CLOCK_TIME_NONE;  // running time the first packet was handed over
};

GstClockTime runningTimeOf(GstPad *pad, GstBuffer *buffer) {
  if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_CLOCK_TIME_NONE;
  GstEvent *event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
  if (!event) return GST_CLOCK_TIME_NONE;
  const GstSegment *segment = nullptr;
  gst_event_parse_segment(event, &segment);
  const GstClockTime time = segment->format == GST_FORMAT_TIME
                                ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
                                : GST_CLOCK_TIME_NONE;
  gst_event_unref(event);
  return time;
}

GstPadProbeReturn pace(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
  auto &pacer = *static_cast<Pacer *>(data);
  const GstClockTime start = runningTimeOf(pad, GST_PAD_PROBE_INFO_BUFFER(info));
  // The clock and base time of the pad's own element, which are the pipeline's: asking the pipeline
  // would take the one lock that every session's sender shares, at the same moments.
  GstElement *owner = GST_PAD_PARENT(pad);
  GstClock *clock = owner ? gst_element_get_clock(owner) : nullptr;
  if (!clock || !GST_CLOCK_TIME_IS_VALID(start)) {
    if (clock) gst_object_unref(clock);
    return GST_PAD_PROBE_OK;
  }
  const GstClockTime base = gst_element_get_base_time(owner);
  const GstClockTime now = gst_clock_get_time(clock) - base;
  const GstClockTime due = start + pacer.delay;
  if (!GST_CLOCK_TIME_IS_VALID(pacer.firstSend)) pacer.firstSend = now;
  GstPadProbeReturn result = GST_PAD_PROBE_OK;
  if (due < pacer.firstSend) {
    result = GST_PAD_PROBE_DROP;  // finished before the session began to send: too late to be of use
  } else if (now < due && due - now < kMaxWait) {
    GstClockID wake = gst_clock_new_single_shot_id(clock, base + due);
    gst_clock_id_wait(wake, nullptr);
    gst_clock_id_unref(wake);
  }
  gst_object_unref(clock);
  return result;
}

// Without the right to real-time scheduling the call fails and the thread keeps its priority. The
// reset-on-fork mark stays when the priority goes back: without privilege it may not be cleared, and
// a call that tried would fail and leave the thread real-time.
void setRealtime(bool on) {
  sched_param param{};
  param.sched_priority = on ? kSenderPriority : 0;
  sched_setscheduler(0, (on ? SCHED_RR : SCHED_OTHER) | SCHED_RESET_ON_FORK, &param);
}

}  // namespace

void markPacedSender(GstElement *sender) { g_object_set_data(G_OBJECT(sender), kSenderMark, GINT_TO_POINTER(1)); }

void onStreamStatus(GstMessage *message) {
  GstStreamStatusType type;
  GstElement *owner = nullptr;
  gst_message_parse_stream_status(message, &type, &owner);
  if (!owner || !g_object_get_data(G_OBJECT(owner), kSenderMark)) return;
  if (type == GST_STREAM_STATUS_TYPE_ENTER) setRealtime(true);
  else if (type == GST_STREAM_STATUS_TYPE_LEAVE) setRealtime(false);
}

void paceSending(GstPad *pad, GstClockTime delay) {
  auto *pacer = new Pacer{delay};
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, pace, pacer,
                    [](gpointer data) { delete static_cast<Pacer *>(data); });
}

}  // namespace vx::media
