#include "mediaengine/engine/Devices.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "mediaengine/engine/Engine.hpp"
#include "mediaengine/engine/GstPtr.hpp"

namespace vx::media {
namespace {

Backend backendNamed(const std::string &name) {
  if (name == "file") return Backend::File;
  if (name == "null") return Backend::Null;
  return Backend::Device;
}

// The sound systems asked for devices, in order; the first with any audio device serves them all. Other
// providers (and the elements an automatic choice would try, such as OpenAL's, which writes to the
// terminal when it finds no device) cannot serve a phone and are never asked.
struct SoundSystem {
  const char *provider, *source, *sink;
};
constexpr SoundSystem kSoundSystems[] = {
    {"pulsedeviceprovider", "pulsesrc", "pulsesink"},
    {"pipewiredeviceprovider", "pipewiresrc", "pipewiresink"},
    {"alsadeviceprovider", "alsasrc", "alsasink"},
};

// The provider's audio devices (owned references), without watching for changes.
std::vector<GstDevice *> audioDevices(const char *providerName) {
  std::vector<GstDevice *> found;
  GstPtr<GstDeviceProvider> provider(gst_device_provider_factory_get_by_name(providerName));
  if (!provider) return found;
  GList *list = gst_device_provider_get_devices(provider.get());
  for (GList *l = list; l; l = l->next) {
    GstDevice *device = GST_DEVICE(l->data);
    if (gst_device_has_classes(device, "Audio/Source") || gst_device_has_classes(device, "Audio/Sink"))
      found.push_back(GST_DEVICE(gst_object_ref(device)));
  }
  g_list_free_full(list, gst_object_unref);
  return found;
}

GstElement *nullSource(const std::string &name) {
  GstElement *src = makeElement("audiotestsrc", name);
  if (src) g_object_set(src, "wave", 4 /* silence */, "is-live", TRUE, nullptr);
  return src;
}

// The device guard: passes buffers and events downstream and answers for the device upstream, whatever
// the device says. A vanished PulseAudio sink fails every buffer and answers a caps query with no caps
// at all: passed upstream, either stops the speaker mixer (at the next renegotiation, such as a
// recorder joining), and with it everything the call receives. The converters behind the guard take
// any raw audio, so it accepts any.
struct VxDeviceGuard {
  GstElement parent;
  GstPad *sink;
  GstPad *src;
};
struct VxDeviceGuardClass {
  GstElementClass parent;
};

G_DEFINE_TYPE(VxDeviceGuard, vx_device_guard, GST_TYPE_ELEMENT)

void vx_device_guard_class_init(VxDeviceGuardClass *) {}

gboolean guardQuery(GstPad *, GstObject *, GstQuery *query) {
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
      GstCaps *filter = nullptr;
      gst_query_parse_caps(query, &filter);
      GstPtr<GstCaps> caps(filter ? gst_caps_ref(filter) : gst_caps_new_empty_simple("audio/x-raw"));
      gst_query_set_caps_result(query, caps.get());
      return TRUE;
    }
    case GST_QUERY_ACCEPT_CAPS:
      gst_query_set_accept_caps_result(query, TRUE);
      return TRUE;
    default:
      return FALSE;  // allocation and the like: the sender's defaults do
  }
}

void vx_device_guard_init(VxDeviceGuard *guard) {
  guard->sink = gst_pad_new("sink", GST_PAD_SINK);
  guard->src = gst_pad_new("src", GST_PAD_SRC);
  gst_pad_set_chain_function(guard->sink, [](GstPad *, GstObject *parent, GstBuffer *buffer) -> GstFlowReturn {
    gst_pad_push(reinterpret_cast<VxDeviceGuard *>(parent)->src, buffer);
    return GST_FLOW_OK;
  });
  gst_pad_set_event_function(guard->sink, [](GstPad *, GstObject *parent, GstEvent *event) -> gboolean {
    gst_pad_push_event(reinterpret_cast<VxDeviceGuard *>(parent)->src, event);
    return TRUE;
  });
  gst_pad_set_query_function(guard->sink, guardQuery);
  GST_OBJECT_FLAG_SET(guard->src, GST_PAD_FLAG_PROXY_CAPS);  // the device side asks what the call sends
  gst_element_add_pad(GST_ELEMENT(guard), guard->sink);
  gst_element_add_pad(GST_ELEMENT(guard), guard->src);
}

void notAsync(GstElement *element) {
  if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK) &&
      g_object_class_find_property(G_OBJECT_GET_CLASS(element), "async"))
    g_object_set(element, "async", FALSE, nullptr);
}

GstElement *nullSink(const std::string &name) {
  GstElement *sink = makeElement("fakesink", name);
  if (sink) g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  return sink;
}

}  // namespace

struct Devices::DeviceThread {
  struct Job {
    std::vector<GstElement *> elements;
    GstState state;
  };
  std::mutex mutex;  // guards the fields below
  std::condition_variable changed;
  std::deque<Job> pending;
  bool stopping = false, done = false;

  void run() {
    pthread_setname_np(pthread_self(), "vx-media-device");
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !pending.empty(); });
      if (pending.empty()) break;
      Job job = std::move(pending.front());
      pending.pop_front();
      lock.unlock();
      // Sinks first, as a bin would: a source starts only into elements that take its data, and a
      // sink let go of releases the thread of the queue before it.
      for (auto it = job.elements.rbegin(); it != job.elements.rend(); ++it) gst_element_set_state(*it, job.state);
      for (GstElement *e : job.elements) gst_object_unref(e);
      lock.lock();
    }
    done = true;
    changed.notify_all();
  }
};

Devices::~Devices() {
  clear();
  if (!thread_) return;
  std::unique_lock lock(thread_->mutex);
  thread_->stopping = true;
  thread_->changed.notify_all();
  // A device still stuck after the deadline keeps the thread (and what it holds) to itself.
  thread_->changed.wait_for(lock, kDeviceReleaseDeadline, [&] { return thread_->done; });
}

void Devices::start(std::vector<GstElement *> elements) { queue(std::move(elements), GST_STATE_PLAYING); }

void Devices::release(std::vector<GstElement *> elements) { queue(std::move(elements), GST_STATE_NULL); }

void Devices::queue(std::vector<GstElement *> elements, GstState state) {
  if (elements.empty()) return;
  if (!thread_) {
    thread_ = std::make_shared<DeviceThread>();
    std::thread([t = thread_] { t->run(); }).detach();
  }
  std::lock_guard lock(thread_->mutex);
  thread_->pending.push_back({std::move(elements), state});
  thread_->changed.notify_all();
}

void Devices::clear() {
  for (GstDevice *d : sources_) gst_object_unref(d);
  for (GstDevice *d : sinks_) gst_object_unref(d);
  sources_.clear();
  sinks_.clear();
  preferredSource_ = preferredSink_ = nullptr;
}

void Devices::refresh(const EngineConfig &config) {
  clear();
  std::string name = config.backend;
  if (name.empty()) {
    const char *env = std::getenv("VX_AUDIO_BACKEND");
    name = env ? env : "device";
  }
  backend_ = backendNamed(name);
  inputFiles_ = config.inputFiles;
  outputFiles_ = config.outputFiles;
  if (backend_ != Backend::Device) return;
  for (const SoundSystem &system : kSoundSystems) {
    std::vector<GstDevice *> found = audioDevices(system.provider);
    if (found.empty()) continue;
    for (GstDevice *device : found)
      (gst_device_has_classes(device, "Audio/Source") ? sources_ : sinks_).push_back(device);
    preferredSource_ = system.source;
    preferredSink_ = system.sink;
    return;
  }
}

int Devices::inputCount() const {
  if (backend_ == Backend::File) return static_cast<int>(inputFiles_.size());
  return backend_ == Backend::Device ? static_cast<int>(sources_.size()) : 0;
}

int Devices::outputCount() const {
  if (backend_ == Backend::File) return static_cast<int>(outputFiles_.size());
  return backend_ == Backend::Device ? static_cast<int>(sinks_.size()) : 0;
}

static std::string deviceName(const std::vector<GstDevice *> &list, int index) {
  if (index < 0 || index >= static_cast<int>(list.size())) return {};
  gchar *text = gst_device_get_display_name(list[index]);
  std::string name = text ? text : "";
  g_free(text);
  return name;
}

std::string Devices::inputName(int index) const {
  if (backend_ == Backend::File)
    return index >= 0 && index < static_cast<int>(inputFiles_.size()) ? inputFiles_[index] : std::string();
  return deviceName(sources_, index);
}

std::string Devices::outputName(int index) const {
  if (backend_ == Backend::File)
    return index >= 0 && index < static_cast<int>(outputFiles_.size()) ? outputFiles_[index] : std::string();
  return deviceName(sinks_, index);
}

std::string Devices::inputFile(int id) const {
  if (id == -1) id = 0;
  return id >= 0 && id < static_cast<int>(inputFiles_.size()) ? inputFiles_[id] : std::string();
}

std::string Devices::outputFile(int id) const {
  if (id == -1) id = 0;
  return id >= 0 && id < static_cast<int>(outputFiles_.size()) ? outputFiles_[id] : std::string();
}

GstElement *Devices::makeSource(int id, const std::string &name) const {
  if (id == -2 || backend_ == Backend::Null) return nullSource(name);
  if (backend_ == Backend::File) return nullptr;  // the stream builds the file reader itself
  GstElement *src = nullptr;
  if (id == -1) {
    // The sound system's default device; none at all is silence, as no device.
    if (sources_.empty()) return nullSource(name);
    src = makeElement(preferredSource_, name);
  } else if (id >= 0 && id < static_cast<int>(sources_.size())) {
    src = gst_device_create_element(sources_[id], name.c_str());
  }
  return src;
}

GstElement *Devices::makeSink(int id, const std::string &name) const {
  if (id == -2 || backend_ == Backend::Null) return nullSink(name);
  if (backend_ == Backend::File) return nullptr;
  GstElement *sink = nullptr;
  if (id == -1) {
    if (sinks_.empty()) return nullSink(name);
    sink = makeElement(preferredSink_, name);
  } else if (id >= 0 && id < static_cast<int>(sinks_.size())) {
    sink = gst_device_create_element(sinks_[id], name.c_str());
  }
  if (sink) notAsync(sink);
  return sink;
}

std::vector<GstElement *> Devices::makeSinkShield(const std::string &prefix) {
  auto *guard = GST_ELEMENT(g_object_new(vx_device_guard_get_type(), "name", (prefix + "guard").c_str(), nullptr));
  GstElement *queue = makeElement("queue", prefix + "q");
  if (queue)
    g_object_set(queue, "leaky", 2 /* downstream: the oldest goes */, "max-size-buffers", 0u, "max-size-bytes", 0u,
                 "max-size-time", static_cast<guint64>(kDeviceQueueMs) * GST_MSECOND, nullptr);
  return {guard, queue};
}

}  // namespace vx::media
