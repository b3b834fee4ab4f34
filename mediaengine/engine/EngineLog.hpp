#pragma once
// The engine's log: what the engine and the libraries under it have to say. It goes to stderr only when
// VX_MEDIA_DEBUG is set; a host's terminal is never written to otherwise.
namespace vx::media {

bool engineLogOn();
// One line, prefixed "vx-media: ".
void engineLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Routes GStreamer's own log (warnings and errors) and GLib's log of the GStreamer domains into the
// engine's log; once per process, after GStreamer is initialised. A GST_DEBUG of the user's keeps
// GStreamer's own log as it is.
void routeLibraryLogs();

}  // namespace vx::media
