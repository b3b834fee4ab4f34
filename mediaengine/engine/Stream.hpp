#pragma once
// A stream: one call's audio inside the process pipeline. Its bin holds the microphone chain (input,
// or silence while there is none → volume → tee → gate → send tee, which feeds every RTP session and
// drives its packets), the speaker chain (one session's received audio, or silence while none comes,
// with the other sessions, tones and players mixed in → volume → tee → output), the level meters a
// monitor asks for, and its signals.
#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "mediaengine/engine/Branch.hpp"
#include "mediaengine/engine/Engine.hpp"
#include "mediaengine/engine/InlineMixer.hpp"

namespace vx::media {

// Moves a file's timestamps so its first buffer plays when it reaches the pad, however long the file
// took to open; `delta` grows by the length of a pause. Shared with the pad probe that applies it,
// which `branch` holds.
struct Retime {
  Engine *engine = nullptr;
  GstClockTimeDiff ahead = 0;  // the first buffer is placed this long before now
  std::atomic<bool> started{false};
  std::atomic<GstClockTimeDiff> delta{0};
};
void retimeFromNow(Engine &engine, Branch &branch, GstPad *pad, const std::shared_ptr<Retime> &retime);

struct Monitor {
  uint64_t id = 0, streamId = 0;
  int kind = 0, output = 0, param = 0;
  int silentMs = 0;  // worker thread only
  bool fired = false;
};

class Stream {
 public:
  Stream(Engine &owner, uint64_t streamId) : engine(owner), id(streamId) {}

  Engine &engine;
  const uint64_t id;
  VXStreamCallback callback = nullptr;
  void *user = nullptr;

  // Under Engine::mutex_.
  int inputId = VX_DEVICE_PREFERRED, outputId = VX_DEVICE_PREFERRED;
  unsigned modules = VX_MODULE_BASE;
  unsigned inputLevel = kLevelMax, outputLevel = kLevelMax;
  bool inputMute = false, outputMute = false;
  bool inputOn = false, outputOn = false;
  std::string natAddress;
  int natRefresh = 0;
  std::vector<uint64_t> sessionIds;
  std::vector<uint64_t> monitorIds;
  bool closed = false;

  // Worker thread only.
  bool build();
  // Lets go of the devices and stops every thread of the stream's graph, sessions included.
  void stop();
  void stopSinks();
  void teardown();
  void applyInput(bool on, int device);
  // Puts silence into the microphone chain while the input delivers nothing, and takes it out once
  // the input does again (the engine calls this every kMicWatchMs).
  void watchInput();
  // The same for the speaker chain: silence while no session's received audio drives it.
  void watchSpeakers();
  // Makes what leaves `tee` (a session's received audio) heard: the first session to join drives the
  // speaker chain in its own thread, the others are mixed into it. Its elements join `branch`.
  bool hear(Branch &branch, GstElement *tee, uint64_t sessionId, const std::string &sideName);
  // The session left: the next one to join drives the speakers.
  void unhear(uint64_t sessionId);
  void applyOutput(bool on, int device);
  // Plays a branch whose elements from `first` on use `device`: those start on the devices' thread
  // (the ones before, a device sink's shield, here), so no device ever holds the worker.
  bool playDevice(Branch &branch, size_t first, int device);
  // Takes a device branch's elements out of the bin and hands them to the devices to let go of.
  void releaseDevice(Branch &branch);
  // The voice processing the module bits ask for, when the voice processor is installed.
  unsigned voiceModules();
  GstElement *makeVoiceProcessor();
  // Puts the echo probe into the running speaker chain or takes it out, as the module bits say.
  void applyEchoProbe();
  void applyLevels(unsigned inLevel, bool inMute, unsigned outLevel, bool outMute);
  void setMicGate(bool open);
  void updateMeters();
  // Builds, retimes or removes a level meter on `tee` (interval 0: none).
  void setMeter(Branch &meter, GstElement *tee, const char *part, int intervalMs);
  void onLevel(const GstStructure *s, bool speakers);

  GstElement *bin = nullptr;
  GstElement *micfunnel = nullptr, *micvol = nullptr, *mictee = nullptr, *micgate = nullptr, *sendtee = nullptr;
  GstElement *spkin = nullptr, *spkcaps = nullptr, *spkvol = nullptr, *spktee = nullptr;
  // Sessions but the leading one, tones and players, mixed into the speaker chain as it passes spkin.
  std::shared_ptr<InlineMixer> spkMixer;
  uint64_t heardLead = 0;  // the session whose received audio drives the speaker chain, 0 for none
  Branch micMeter, spkMeter;  // level meters, only while a monitor asks for them
  Branch core, input, output;
  Branch keeper;     // silence for the microphone chain while the input is missing or stalled
  Branch spkKeeper;  // silence for the speaker chain while the leading session receives nothing
  // Steady-clock time of the input's (the leading session's) last buffer, written by its streaming
  // thread, in ns.
  std::shared_ptr<std::atomic<int64_t>> inputSeen = std::make_shared<std::atomic<int64_t>>(0);
  std::shared_ptr<std::atomic<int64_t>> heardSeen = std::make_shared<std::atomic<int64_t>>(0);
  bool inputDsp = false;            // the input runs through the voice processor
  GstElement *echoProbe = nullptr;  // in the speaker chain while echo cancelling is asked for
  int inbandDtmf = 0;  // in-band digits playing; the microphone is gated while any plays

  std::string name(const char *part) const;

 private:
  // Keeps `silence` feeding `funnel` while nothing noted in `seen` flows into it, removes it once
  // something does. Its buffers leave `releaseLateMs` after their time; with `fillGap` it starts
  // where the audio it stands in for stopped, so what it feeds keeps real time. With `sends` its
  // thread carries it into packets, and runs as a sender (see markPacedSender).
  void keepFlowing(Branch &silence, GstElement *funnel, const std::shared_ptr<std::atomic<int64_t>> &seen,
                   const std::string &prefix, int releaseLateMs, bool fillGap, bool sends);
};

// Cuts a file's audio into packet-time buffers, so the clock releases it packet by packet: the mixers
// pass on what they have at once and are only as steady as their inputs.
GstElement *packetSplitter(const std::string &name);

// Keeps the end of one input (a file that ran out, a device that failed) from ending the chain it
// joins through a funnel: the microphone or the received audio goes on, silent, for the next input.
void keepStreamOpen(GstElement *last);

}  // namespace vx::media
