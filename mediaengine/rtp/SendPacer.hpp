#pragma once
// Paces a session's outgoing audio on the pipeline's clock: each packet leaves a fixed delay after the
// start of the audio it carries, however unevenly the mixer hands packets over (it finishes a packet as
// soon as its inputs are in, which for a bridged call or a bursty sound card is anything but steady).
// A receiver's jitter buffer reads uneven departures as network delay changing, and the audio it
// plays out shifts with it.
//
// A mixer starts behind the clock, by up to its latency: the packets it finished before the session
// could send on time are dropped instead of going out in one burst at the start of the call.
#include <gst/gst.h>

namespace vx::media {

// Installs the pacer on `pad` (raw audio of the send chain) of an element in `pipeline`.
void paceSending(GstElement *pipeline, GstPad *pad, GstClockTime delay);

}  // namespace vx::media
