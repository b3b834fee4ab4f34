#pragma once
// The process engine: one GStreamer pipeline, the worker thread that alone changes it, and the event
// thread that alone calls the users' callbacks. The streams are found through a directory (see
// StreamDirectory).
//
// Lock order: Engine::mutex_ (bookkeeping of every object) may be taken before RtpSession::peerMutex
// (the latched peer, also read by streaming threads). No lock is held while GStreamer changes state
// or while a callback runs; streaming threads never take Engine::mutex_.
#include <gst/gst.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mediaengine/engine/Devices.hpp"
#include "mediaengine/engine/GstPtr.hpp"
#include "mediaengine/engine/StreamDirectory.hpp"
#include "mediaengine/include/VXSSip.h"

namespace vx::media {

// Every default and limit of the engine.
inline constexpr int kInternalRate = 16000;              // Hz, mono S16 inside a stream
inline constexpr int kDefaultJitterMs = 40;               // rtpbin jitter buffer
inline constexpr int kMixerPeriodMs = 20;                 // a silence or file buffer, one packet time
inline constexpr int kSideInputMaxMs = 200;               // audio a side input of a send chain may hold
inline constexpr int kSideInputPrimeMs = 50;              // held before a side input is mixed in
// The microphone chain drives the sessions' send chains, a session's received audio the speaker chain:
// silence stands in for either when it has delivered nothing this long (none started, a file over, a
// device gone, a peer silent), checked this often.
inline constexpr int kMicStallMs = 100;
inline constexpr int kMicWatchMs = 100;
inline constexpr int kSendPaceMarginMs = 10;              // a packet leaves this long after its audio ends
inline constexpr int kSenderPriority = 2;                // real-time priority of a sending thread, where allowed
inline constexpr int kDetectorResampleQuality = 0;        // the digit detector needs no fine resampling
inline constexpr int kDetectorRate = 8000;                // Hz, the only rate the digit detector takes
inline constexpr int kEphemeralPortMin = 16384;           // ports 0 and 0: the engine picks from here
inline constexpr int kEphemeralPortMax = 32767;
inline constexpr int kMaxPayloadType = 127;
inline constexpr int kDtmfGapMs = 60;                      // pause between queued telephone events
inline constexpr int kDtmfVolume = 10;                     // dBm0 below full scale, telephone events
inline constexpr int kPacketRedundancy = 3;                // copies of the end packet of a telephone event
inline constexpr unsigned kLevelMax = 65535;
inline constexpr double kSilenceDb = -50.0;                // below this peak the input counts as silent
inline constexpr int kSilenceCheckMs = 50;
inline constexpr int kMinMeterIntervalMs = 10;
inline constexpr std::chrono::milliseconds kFinishDeadline{3000};  // a file branch must end by then
inline constexpr int kDeviceQueueMs = 100;                 // audio held for a device sink before the oldest goes
inline constexpr std::chrono::milliseconds kDeviceReleaseDeadline{2000};  // devices let go of by shutdown
// A close waits no longer for the worker; a worker held up finishes the close after the caller went on.
inline constexpr std::chrono::milliseconds kCloseDeadline{1000};
inline constexpr int kKeepAlivePayloadType = 20;           // an unassigned payload type, ignored by peers
// Sources rtpbin keeps per session: the peer's, and the one replacing it while the old one goes.
inline constexpr guint kMaxRemoteSources = 2;
// Sources the SRTP decoder holds state for while none of their packets has authenticated yet: the
// peer's for a packet or two, the rest made up by whoever else sends. Beyond this they all go.
inline constexpr unsigned kMaxPendingSrtpSources = 8;

class Stream;
struct Monitor;

// Configuration read from the engine's XML document.
struct EngineConfig {
  std::string backend;  // "device", "file" or "null"; empty: $VX_AUDIO_BACKEND, else device
  std::vector<std::string> inputFiles;
  std::vector<std::string> outputFiles;
  int jitterMs = kDefaultJitterMs;
};
bool parseConfiguration(const std::string &document, EngineConfig &config);

class Engine {
 public:
  Engine();
  ~Engine();
  bool start();
  void stop();

  // Runs `task` on the worker thread; runSync waits until it has run, runWithin no longer than
  // `deadline` (false when the task had not run by then; it still runs).
  void run(std::function<void()> task);
  void runSync(std::function<void()> task);
  bool runWithin(std::function<void()> task, std::chrono::milliseconds deadline);
  bool onWorker() const { return std::this_thread::get_id() == workerId_; }
  // Timers on the worker thread; the task returns true to run again.
  guint addTimer(unsigned ms, std::function<bool()> task);
  void removeTimer(guint id);

  // Queues a callback for the event thread.
  void postEvent(uint64_t streamId, int event, uintptr_t handle, long value);
  // Waits until no callback of this stream is running, unless called from that callback.
  void waitCallbacksOf(uint64_t streamId);

  // Element messages of what is built on the engine, by their structure's name, with the name of
  // the element that posted them: routed before start(), then read by the worker thread alone.
  using ElementHandler = std::function<void(const GstStructure *message, const char *source)>;
  void routeElementMessages(const std::string &name, ElementHandler handler);

  GstElement *pipeline() const { return pipeline_; }
  GstClockTime runningTime() const;

  // Where the open streams are found, installed before start(); without one none is.
  void useDirectory(StreamDirectory &directory) { directory_ = &directory; }
  std::shared_ptr<Stream> streamById(uint64_t id);
  std::vector<std::shared_ptr<Stream>> openStreams();
  Monitor *monitorLocked(uint64_t id);  // holding mutex_

  std::mutex mutex_;  // guards the bookkeeping fields of every object and the directory's tables
  EngineConfig config;
  std::map<int, std::string> toneFiles;  // generator kind -> WAV file
  std::vector<int> inputCoders;          // enabled coders, priority order
  long uploadBps = -1, downloadBps = -1;
  Devices devices;

 private:
  static gboolean onBus(GstBus *bus, GstMessage *message, gpointer self);
  void handleElementMessage(GstMessage *message);
  void eventLoop();

  GstElement *pipeline_ = nullptr;
  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  GSource *busSource_ = nullptr;
  std::map<std::string, ElementHandler> elementRoutes_;
  std::thread worker_;
  std::thread::id workerId_;
  StreamDirectory *directory_ = nullptr;

  struct Event {
    uint64_t streamId;
    int event;
    uintptr_t handle;
    long value;
  };
  std::mutex eventMutex_;  // guards the queue, stopping_ and delivering_
  std::condition_variable eventCv_;
  std::deque<Event> events_;
  bool stopping_ = false;
  uint64_t delivering_ = 0;  // stream whose callback runs now
  std::thread eventThread_;
  std::thread::id eventThreadId_;
};

// Element helpers used by every graph builder.
GstElement *makeElement(const char *factory, const std::string &name);
GstCaps *internalCaps(int rate = kInternalRate);
// A capsfilter holding `caps`, whose reference it takes (also when the element cannot be made).
GstElement *capsFilter(const std::string &name, GstCaps *caps);
// The object id an element name of the form "<letter><id>-..." carries.
uint64_t idOfElementName(const char *name, char prefix);

}  // namespace vx::media
