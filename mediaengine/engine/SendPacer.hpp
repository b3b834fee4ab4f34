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

// Installs the pacer on `pad` (audio or packets of the send chain) of an element in a playing pipeline.
void paceSending(GstPad *pad, GstClockTime delay);

// A paced packet leaves when its thread wakes: a thread of normal priority that wakes while both
// cores are busy waits for its turn, and the packet with it. `sender` is the element whose streaming
// thread runs the pacer; that thread asks for a low real-time priority while it runs the element, if
// the process may have one, and gives it back when it leaves (the thread returns to a pool). The
// threads that receive and play out audio are marked the same way: a stall of theirs while the machine
// is busy would be a gap in what the user hears.
void markPacedSender(GstElement *sender);
// For the pipeline's synchronous bus handler, in the thread that posts `message`.
void onStreamStatus(GstMessage *message);

}  // namespace vx::media
