#pragma once
// Audio devices: the sound system's devices (the sound server's, else ALSA's) through GStreamer's device
// providers, or the file and null backends that let the engine run headless.
#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

namespace vx::media {

struct EngineConfig;

enum class Backend { Device, File, Null };

class Devices {
 public:
  ~Devices();
  void refresh(const EngineConfig &config);
  Backend backend() const { return backend_; }
  int inputCount() const;
  int outputCount() const;
  std::string inputName(int index) const;
  std::string outputName(int index) const;
  // A new source (or sink) element for the device id (-1 preferred, -2 none gives null); null when the
  // id names no device. Sinks come with async=false so the shared pipeline never waits for them.
  GstElement *makeSource(int id, const std::string &name) const;
  GstElement *makeSink(int id, const std::string &name) const;
  // What goes in front of a device sink so that nothing the device does reaches the chain feeding it:
  // a guard that answers every buffer and event as taken (a vanished device fails its stream for
  // good, and a failure passed upstream would stop the mixer, and with it the call's receiving), then
  // a queue that drops its oldest audio rather than wait for a device that stalls.
  static std::vector<GstElement *> makeSinkShield(const std::string &prefix);
  // Device state changes run on a thread of their own, in the order asked for: a sound server that
  // stops answering holds that thread, never the worker, so closing and rerouting never wait for it.
  // Both take elements that use a device, in their locked state, in stream order (source or shield
  // first), one reference each; both run downstream first. Worker thread only.
  // start: elements linked in a playing bin, brought to PLAYING.
  void start(std::vector<GstElement *> elements);
  // release: elements out of any bin, brought to NULL and dropped.
  void release(std::vector<GstElement *> elements);
  bool fileBackend() const { return backend_ == Backend::File; }
  bool soundServer() const { return backend_ == Backend::Device; }
  std::string inputFile(int id) const;
  std::string outputFile(int id) const;

 private:
  void clear();
  void queue(std::vector<GstElement *> elements, GstState state);
  Backend backend_ = Backend::Null;
  std::vector<std::string> inputFiles_, outputFiles_;
  std::vector<GstDevice *> sources_, sinks_;  // owned references
  // The elements of the sound system's default devices (-1), of the system the devices came from.
  const char *preferredSource_ = nullptr, *preferredSink_ = nullptr;
  struct DeviceThread;
  // Started with the first device; shared with its thread, which outlives the engine when a device
  // never answers.
  std::shared_ptr<DeviceThread> thread_;
};

}  // namespace vx::media
