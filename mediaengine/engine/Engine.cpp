/*
 * Reads the engine's XML configuration and runs the engine's threads. GMarkup callbacks remember
 * the innermost open element and store its trimmed text into an EngineConfig. Engine::start builds
 * one pipeline on the system clock. A worker thread runs a GMainLoop on a private context, which
 * receives bus messages filtered by a sync handler, tasks sent with run/runSync/runWithin, and
 * timers. A separate event thread delivers queued user callbacks one at a time. stop undoes this
 * in order: pipeline to NULL on the worker, loop quit and joined, event thread drained and joined,
 * then everything freed.
 */
#include "mediaengine/engine/Engine.hpp"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <future>

#include "mediaengine/engine/EngineLog.hpp"
#include "mediaengine/engine/GstPtr.hpp"
#include "mediaengine/engine/SendPacer.hpp"
#include "mediaengine/engine/Stream.hpp"

namespace vx::media {
namespace {

// Parse state shared by the callbacks: `element` names the element whose text is being read, and
// is emptied on every end tag.
struct ConfigParse {
  EngineConfig *config;
  std::string element;
};

void onStart(GMarkupParseContext *, const gchar *name, const gchar **, const gchar **, gpointer data, GError **) {
  static_cast<ConfigParse *>(data)->element = name;
}

void onEnd(GMarkupParseContext *, const gchar *, gpointer data, GError **) {
  static_cast<ConfigParse *>(data)->element.clear();
}

// Whitespace-only text is ignored. Other text is trimmed at both ends: for "  file\n", first is 2
// and the last non-blank index is 5, giving substr(2, 4) == "file".
void onText(GMarkupParseContext *, const gchar *text, gsize length, gpointer data, GError **) {
  auto *parse = static_cast<ConfigParse *>(data);
  std::string value(text, length);
  const auto first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return;
  value = value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
  // Unknown elements are ignored, and a repeated Backend or JitterMs keeps the last value.
  // JitterMs goes through atoi, so text that is not a number reads as 0.
  if (parse->element == "Backend") parse->config->backend = value;
  else if (parse->element == "InputFile") parse->config->inputFiles.push_back(value);
  else if (parse->element == "OutputFile") parse->config->outputFiles.push_back(value);
  else if (parse->element == "JitterMs") parse->config->jitterMs = std::atoi(value.c_str());
}

}  // namespace

// Fills a fresh EngineConfig and copies it into `config` only when every check passes, so a
// rejected document leaves `config` as it was.
bool parseConfiguration(const std::string &document, EngineConfig &config) {
  EngineConfig parsed;
  ConfigParse parse{&parsed, {}};
  GMarkupParser parser{onStart, onEnd, onText, nullptr, nullptr};
  GMarkupParseContext *context = g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &parse, nullptr);
  GError *error = nullptr;
  bool ok = g_markup_parse_context_parse(context, document.data(), static_cast<gssize>(document.size()), &error) &&
            g_markup_parse_context_end_parse(context, &error);
  g_markup_parse_context_free(context);
  // The parse error's message is dropped; only the boolean result reaches the caller.
  if (error) g_error_free(error);
  // Jitter must lie in 0..1000 ms inclusive.
  if (!ok || parsed.jitterMs < 0 || parsed.jitterMs > 1000) return false;
  // An empty backend passes here and is resolved later by Devices::refresh from $VX_AUDIO_BACKEND.
  if (!parsed.backend.empty() && parsed.backend != "device" && parsed.backend != "file" && parsed.backend != "null")
    return false;
  config = parsed;
  return true;
}

GstElement *makeElement(const char *factory, const std::string &name) {
  return gst_element_factory_make(factory, name.c_str());
}

// Interleaved mono S16LE at `rate`, by default kInternalRate (16000 Hz).
GstCaps *internalCaps(int rate) {
  return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, rate, "channels",
                             G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
}

GstElement *capsFilter(const std::string &name, GstCaps *caps) {
  // Owning the caller's reference here releases the caps even when the capsfilter cannot be made.
  GstPtr<GstCaps> held(caps);
  GstElement *filter = makeElement("capsfilter", name);
  if (filter) g_object_set(filter, "caps", held.get(), nullptr);
  return filter;
}

// For "s42-spk" with prefix 's' this gives 42. A name without the dash, such as "s42", gives 0, as
// does a wrong first letter.
uint64_t idOfElementName(const char *name, char prefix) {
  if (!name || name[0] != prefix) return 0;
  char *end = nullptr;
  unsigned long long id = std::strtoull(name + 1, &end, 10);
  return end && *end == '-' ? id : 0;
}

Engine::Engine() = default;

Engine::~Engine() { stop(); }

bool Engine::start() {
  pipeline_ = gst_pipeline_new("vx-engine");
  if (!pipeline_) return false;
  // The system clock, never a sound card's: a device that vanishes takes its clock with it, and
  // everything that waits on the clock (mixers, the send pacer) would wait for good.
  GstClock *clock = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
  gst_object_unref(clock);
  // A private context, so the bus watch, queued tasks and timers are dispatched only by the worker
  // thread running loop_.
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  GstPtr<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(pipeline_)));
  // Only the messages the engine reads are queued for the worker: a queued message holds its element,
  // and the many state changes of streams coming and going would keep closed graphs alive for a while.
  gst_bus_set_sync_handler(
      bus.get(),
      [](GstBus *, GstMessage *message, gpointer) {
        // The sync handler runs in whichever thread posts the message, before anything is queued.
        switch (GST_MESSAGE_TYPE(message)) {
          case GST_MESSAGE_LATENCY:
          case GST_MESSAGE_ELEMENT:
          case GST_MESSAGE_ERROR:
          case GST_MESSAGE_WARNING:
            return GST_BUS_PASS;
          case GST_MESSAGE_STREAM_STATUS:
            onStreamStatus(message);  // in the streaming thread it tells of
            gst_message_unref(message);
            return GST_BUS_DROP;
          default:
            gst_message_unref(message);  // a dropped message is the handler's to free
            return GST_BUS_DROP;
        }
      },
      nullptr, nullptr);
  // The watch is attached to context_, so onBus runs on the worker.
  busSource_ = gst_bus_create_watch(bus.get());
  g_source_set_callback(busSource_, G_SOURCE_FUNC(onBus), this, nullptr);
  g_source_attach(busSource_, context_);
  // start continues only once the worker has made context_ its thread default. The loop itself may
  // not be running yet.
  std::promise<void> ready;
  worker_ = std::thread([this, &ready] {
    pthread_setname_np(pthread_self(), "vx-media");
    g_main_context_push_thread_default(context_);
    ready.set_value();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  workerId_ = worker_.get_id();
  ready.get_future().wait();
  eventThread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "vx-media-events");
    eventLoop();
  });
  eventThreadId_ = eventThread_.get_id();
  // Reads `config`, so the configuration must be set before start.
  devices.refresh(config);
  // Returning true keeps the timer firing every kMicWatchMs (100 ms) for as long as the loop runs.
  addTimer(kMicWatchMs, [this] {
    for (auto &stream : openStreams()) {
      stream->watchInput();
      stream->watchSpeakers();
    }
    return true;
  });
  // An empty live pipeline runs its clock; streams join it while it plays.
  return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

// A second call, or the destructor after stop, returns at once because pipeline_ is null.
void Engine::stop() {
  if (!pipeline_) return;
  // On the worker, after what it still has to do (a close that did not wait for it).
  runSync([this] { gst_element_set_state(pipeline_, GST_STATE_NULL); });
  if (loop_) {
    // Quit from inside the loop: a quit before the loop has started running would be lost.
    run([this] { g_main_loop_quit(loop_); });
    if (worker_.joinable()) worker_.join();
  }
  {
    std::lock_guard lock(eventMutex_);
    // eventLoop exits only once its queue is empty, so events posted before this are still
    // delivered.
    stopping_ = true;
  }
  eventCv_.notify_all();
  if (eventThread_.joinable()) eventThread_.join();
  // Destroyed only after the worker has been joined, so no dispatch can be running.
  if (busSource_) {
    g_source_destroy(busSource_);
    g_source_unref(busSource_);
    busSource_ = nullptr;
  }
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  g_main_context_unref(context_);
  context_ = nullptr;
}

void Engine::run(std::function<void()> task) {
  // The copy lives on the heap until GLib's destroy notify frees it after the call. If the caller
  // already owns context_, as the worker does, GLib runs the task immediately instead of queuing
  // it.
  auto *heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()> *>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

void Engine::runSync(std::function<void()> task) {
  // Running inline on the worker avoids waiting on a task the blocked worker itself would have to
  // run.
  if (onWorker()) {
    task();
    return;
  }
  std::promise<void> done;
  // Capturing by reference is sound because this frame waits until the task has run.
  run([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

bool Engine::runWithin(std::function<void()> task, std::chrono::milliseconds deadline) {
  if (onWorker()) {
    task();
    return true;
  }
  // The promise is shared so it outlives a caller that gave up at the deadline and returned.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  run([task = std::move(task), done] {
    task();
    done->set_value();
  });
  return ran.wait_for(deadline) == std::future_status::ready;
}

guint Engine::addTimer(unsigned ms, std::function<bool()> task) {
  GSource *source = g_timeout_source_new(ms);
  auto *heap = new std::function<bool()>(std::move(task));
  // The destroy notify frees the task when the timer is removed or returns false.
  g_source_set_callback(
      source, [](gpointer data) -> gboolean { return (*static_cast<std::function<bool()> *>(data))(); }, heap,
      [](gpointer data) { delete static_cast<std::function<bool()> *>(data); });
  guint id = g_source_attach(source, context_);
  // After attaching, the context holds the source; the id is all the caller keeps.
  g_source_unref(source);
  return id;
}

void Engine::removeTimer(guint id) {
  // Id 0, never returned by g_source_attach, is ignored.
  if (GSource *source = id ? g_main_context_find_source_by_id(context_, id) : nullptr) g_source_destroy(source);
}

GstClockTime Engine::runningTime() const { return gst_element_get_current_running_time(pipeline_); }

std::shared_ptr<Stream> Engine::streamById(uint64_t id) { return directory_ ? directory_->stream(id) : nullptr; }

std::vector<std::shared_ptr<Stream>> Engine::openStreams() {
  return directory_ ? directory_->openStreams() : std::vector<std::shared_ptr<Stream>>{};
}

Monitor *Engine::monitorLocked(uint64_t id) { return directory_ ? directory_->monitorLocked(id) : nullptr; }

void Engine::postEvent(uint64_t streamId, int event, uintptr_t handle, long value) {
  {
    std::lock_guard lock(eventMutex_);
    events_.push_back({streamId, event, handle, value});
  }
  eventCv_.notify_all();
}

// Returns immediately on the event thread, since a stream's own callback waiting for itself would
// never wake.
void Engine::waitCallbacksOf(uint64_t streamId) {
  if (std::this_thread::get_id() == eventThreadId_) return;
  std::unique_lock lock(eventMutex_);
  // Only the callback running now is waited for; events still queued for the stream are delivered
  // later.
  eventCv_.wait(lock, [&] { return delivering_ != streamId; });
}

void Engine::eventLoop() {
  std::unique_lock lock(eventMutex_);
  for (;;) {
    eventCv_.wait(lock, [&] { return stopping_ || !events_.empty(); });
    if (events_.empty()) return;
    Event e = events_.front();
    events_.pop_front();
    // Set under the lock before unlocking, so waitCallbacksOf sees the stream as busy for the
    // whole callback.
    delivering_ = e.streamId;
    lock.unlock();
    std::shared_ptr<Stream> stream = streamById(e.streamId);
    bool open = false;
    if (stream) {
      // `closed` is read under mutex_, but the callback itself runs with no lock held.
      std::lock_guard objects(mutex_);
      open = !stream->closed;
    }
    if (open && stream->callback)
      stream->callback(reinterpret_cast<VXStream>(static_cast<uintptr_t>(e.streamId)), stream->user, e.event, e.handle,
                       e.value);
    lock.lock();
    delivering_ = 0;
    eventCv_.notify_all();
  }
}

gboolean Engine::onBus(GstBus *, GstMessage *message, gpointer self) {
  auto *engine = static_cast<Engine *>(self);
  switch (GST_MESSAGE_TYPE(message)) {
    // Recomputes the pipeline latency, for example after a stream joins.
    case GST_MESSAGE_LATENCY:
      gst_bin_recalculate_latency(GST_BIN(engine->pipeline_));
      break;
    case GST_MESSAGE_ELEMENT:
      engine->handleElementMessage(message);
      break;
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING:
      if (engineLogOn()) {
        GError *error = nullptr;
        gchar *debug = nullptr;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) gst_message_parse_error(message, &error, &debug);
        else gst_message_parse_warning(message, &error, &debug);
        engineLog("%s: %s (%s)", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), error ? error->message : "",
                  debug ? debug : "");
        if (error) g_error_free(error);
        g_free(debug);
      }
      break;
    default:
      break;
  }
  return G_SOURCE_CONTINUE;
}

void Engine::handleElementMessage(GstMessage *message) {
  const GstStructure *s = gst_message_get_structure(message);
  if (!s) return;
  const char *source = GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
  if (gst_structure_has_name(s, "level")) {
    // The stream id comes from the posting element's name. A "-spk" part, as in "s7-spk...", marks
    // the speaker side of stream 7.
    uint64_t streamId = idOfElementName(source, 's');
    if (std::shared_ptr<Stream> stream = streamById(streamId)) stream->onLevel(s, std::strstr(source, "-spk") != nullptr);
  } else if (auto route = elementRoutes_.find(gst_structure_get_name(s)); route != elementRoutes_.end()) {
    route->second(s, source);
  }
}

void Engine::routeElementMessages(const std::string &name, ElementHandler handler) {
  elementRoutes_[name] = std::move(handler);
}

}  // namespace vx::media
