#include "mediaengine/engine/Devices.hpp"

#include <cstdlib>
#include <cstring>

#include "mediaengine/engine/Engine.hpp"

namespace vx::media {
namespace {

Backend backendNamed(const std::string &name) {
  if (name == "file") return Backend::File;
  if (name == "null") return Backend::Null;
  return Backend::Device;
}

void collect(GstDeviceMonitor *monitor, const char *deviceClass, std::vector<GstDevice *> &out) {
  GList *list = gst_device_monitor_get_devices(monitor);
  for (GList *l = list; l; l = l->next) {
    GstDevice *device = GST_DEVICE(l->data);
    if (gst_device_has_classes(device, deviceClass))
      out.push_back(GST_DEVICE(gst_object_ref(device)));
  }
  g_list_free_full(list, gst_object_unref);
}

GstElement *nullSource(const std::string &name) {
  GstElement *src = makeElement("audiotestsrc", name);
  if (src) g_object_set(src, "wave", 4 /* silence */, "is-live", TRUE, nullptr);
  return src;
}

GstElement *nullSink(const std::string &name) {
  GstElement *sink = makeElement("fakesink", name);
  if (sink) g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  return sink;
}

}  // namespace

Devices::~Devices() { clear(); }

void Devices::clear() {
  for (GstDevice *d : sources_) gst_object_unref(d);
  for (GstDevice *d : sinks_) gst_object_unref(d);
  sources_.clear();
  sinks_.clear();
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
  GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
  gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
  gst_device_monitor_add_filter(monitor.get(), "Audio/Sink", nullptr);
  if (!gst_device_monitor_start(monitor.get())) return;
  collect(monitor.get(), "Audio/Source", sources_);
  collect(monitor.get(), "Audio/Sink", sinks_);
  gst_device_monitor_stop(monitor.get());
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
    src = makeElement("autoaudiosrc", name);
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
    sink = makeElement("autoaudiosink", name);
  } else if (id >= 0 && id < static_cast<int>(sinks_.size())) {
    sink = gst_device_create_element(sinks_[id], name.c_str());
  }
  if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "async"))
    g_object_set(sink, "async", FALSE, nullptr);
  return sink;
}

}  // namespace vx::media
