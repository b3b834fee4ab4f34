/*
 * Sends the engine's lines to stderr only while VX_MEDIA_DEBUG is set, and routes GStreamer's
 * debug log and GLib's log of the GStreamer domains through the same engineLog path.
 * routeLibraryLogs installs onGstLog and onGLibLog once per process; each handler formats a line
 * and hands it to engineLog.
 */
#include "mediaengine/engine/EngineLog.hpp"

#include <gst/gst.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace vx::media {
namespace {

// GLib domains the GStreamer libraries and plugins log under.
constexpr const char *kLibraryDomains[] = {"GStreamer",     "GStreamer-Base", "GStreamer-Audio",   "GStreamer-RTP",
                                           "GStreamer-Net", "GStreamer-App",  "GStreamer-Pbutils", "GStreamer-Tag",
                                           "GStreamer-Video"};

void onGstLog(GstDebugCategory *category, GstDebugLevel level, const gchar *, const gchar *, gint, GObject *object,
              GstDebugMessage *message, gpointer) {
  // Higher levels are more verbose, so only errors and warnings pass.
  if (level > GST_LEVEL_WARNING) return;
  // An object's name is added only when the object really is a GstObject.
  engineLog("%s %s%s%s: %s", gst_debug_level_get_name(level), gst_debug_category_get_name(category),
            object && GST_IS_OBJECT(object) ? " " : "", object && GST_IS_OBJECT(object) ? GST_OBJECT_NAME(object) : "",
            gst_debug_message_get(message));
}

void onGLibLog(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
  // Several flag bits may be set: critical wins over warning.
  engineLog("%s %s: %s", (level & G_LOG_LEVEL_CRITICAL) ? "CRITICAL" : (level & G_LOG_LEVEL_WARNING) ? "WARNING" : "MESSAGE",
            domain ? domain : "", message);
}

}  // namespace

bool engineLogOn() {
  // Read once, on the first call: later changes to the environment are not seen.
  static const bool on = std::getenv("VX_MEDIA_DEBUG") != nullptr;
  return on;
}

void engineLog(const char *format, ...) {
  if (!engineLogOn()) return;
  std::va_list args;
  va_start(args, format);
  gchar *line = g_strdup_vprintf(format, args);
  va_end(args);
  g_printerr("vx-media: %s\n", line);
  g_free(line);
}

void routeLibraryLogs() {
  static std::once_flag routed;
  std::call_once(routed, [] {
    // With the user's GST_DEBUG set, GStreamer's default handler and thresholds stay as they are.
    if (!std::getenv("GST_DEBUG")) {
      gst_debug_remove_log_function(gst_debug_log_default);
      gst_debug_add_log_function(onGstLog, nullptr, nullptr);
      // With the engine's log off, threshold NONE keeps GStreamer from making debug messages at
      // all.
      gst_debug_set_default_threshold(engineLogOn() ? GST_LEVEL_WARNING : GST_LEVEL_NONE);
    }
    // Debug and info stay GLib's (silent unless G_MESSAGES_DEBUG asks); a fatal level still aborts.
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE);
    for (const char *domain : kLibraryDomains) g_log_set_handler(domain, levels, onGLibLog, nullptr);
  });
}

}  // namespace vx::media
