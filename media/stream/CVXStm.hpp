#pragma once
// The stream manager: keeps the media engine started while the control needs it and owns one stream per
// call (opened by the user agent for each call dialog) with the call's RTP sessions, device users, tones,
// files, recordings, monitors and loopback conference bridges.
//
// Threads and locks: every stream operation runs under the stream's lock. The engine's callbacks are
// handled under that lock too, but what they report to the owner is posted and delivered on the
// "VXStm events" thread with no stream lock held, so the owner may take the user agent lock (taken
// before stream locks) and call back into its stream. Lock order: user agent lock, then stream locks
// (two streams in address order), then the engine.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/stream/RtpPortRange.hpp"
#include "mediaengine/include/VXSSip.h"
#include "params/CVXAudioParam.hpp"
#include "params/CVXNatParam.hpp"
#include "runtime/thread/VXLock.hpp"

namespace vx {

class CVXStmRtp;

// What a stream reports to its owner: (owner, event, a, b), events as the engine numbers them:
// 0 generator ended (handle, value), 1 monitor (0 silence | 1 micro meter | 2 speakers meter, level),
// 2 player ended (value, 0), 3 level (0 micro | 1 speakers, level), 5 DTMF (session, kind 9..24),
// 7 first media (session, payload type).
using CVXStmCallback = void (*)(void* owner, int event, long a, long b);

enum CVXStmEvent : int {
  STMEVENT_GENERATOR = VX_EVENT_GENERATOR_END,
  STMEVENT_MONITOR = VX_EVENT_MONITOR,
  STMEVENT_PLAYER = VX_EVENT_PLAYER_END,
  STMEVENT_LEVEL = VX_EVENT_LEVEL,
  STMEVENT_DTMF = VX_EVENT_DTMF,
  STMEVENT_FIRSTMEDIA = VX_EVENT_FIRST_MEDIA,
};
// The first value of a monitor report.
enum CVXStmMonitor : long { STMMONITOR_SILENCE = 0, STMMONITOR_MICRO = 1, STMMONITOR_SPEAKERS = 2 };

// One coder of the engine's list as the interface's AudioCoder members show it.
struct CVXStmCoder {
  int coder;
  std::string name;         // IANA name
  std::string displayName;
  long bandwidth;           // bit/s
  bool active;              // in the engine's input coder list
};

class CVXStm {
 public:
  // ---- Process-wide. Stand-alone queries start and stop the engine around themselves.
  // Counted: each Init starts the engine once more; the last Shutdown closes every stream first.
  static bool Init();
  static void Shutdown();
  static int ReferenceCount();
  // Refused (false, logged) while any stream exists.
  static bool Reset();
  static bool SetConfiguration(const char* document);
  static bool SetConfigurationFile(const char* path);
  // Passes the bandwidth of a network ConnectionType to the engine.
  static bool ApplyBandwidth(std::uint32_t connectionType);
  // The engine's coders after the bandwidth of `connectionType`, in priority order (at most 20).
  static std::vector<CVXStmCoder> Coders(std::uint32_t connectionType);
  // Moves an active coder to `rank` (0 the top) in the engine's input coder list.
  static bool SetCoderPriority(int coder, int rank);
  // The engine's own order again: every coder it has, active.
  static bool RestoreCoderOrder();
  static int InputDeviceCount();
  static int OutputDeviceCount();
  static std::string InputDeviceName(int index);
  static std::string OutputDeviceName(int index);
  static int RecorderFormatCount();
  static std::string RecorderFormatName(int format);
  // Defines the file of a tAudioFileType's tone: 0, or ERROR_FILEACCESS when the engine cannot use the
  // file, ERROR_INVALIDVALUE for an unknown type.
  static int SetAudioFile(int type, const char* file);
  // Stores the clamped gain and the augmenting flag for the type's tone kind.
  static void SetAudioProperties(int type, int gain, bool augmenting);
  struct ToneProperty {
    int gain = 0;
    bool augmenting = false;
  };
  static ToneProperty AudioProperty(int kind);

  // A new stream reporting to `callback(owner, ...)`, or null. Closed by Close or the last Shutdown.
  static CVXStm* Open(CVXStmCallback callback, void* owner);
  // Stops what plays, releases every user, closes the engine stream and frees the stream.
  static void Close(CVXStm* stream);
  static std::size_t StreamCount();
  // Waits until every report posted so far reached its owner (no-op on the events thread).
  static void FlushReports();

  CVXStm(const CVXStm&) = delete;
  CVXStm& operator=(const CVXStm&) = delete;
  ~CVXStm();

  // ---- Devices. With true the Recording and Playback devices of `audio` by name (system preferred when
  // empty or missing, unless UseOnlySelected, which fails) and its voice processing; with false none.
  bool UseAudioDevice(bool use, const VXAudioParam& audio);
  bool UsesAudioDevice() const;
  // Sets the device ids; with `ringing` saves the current ids and speakers mute and unmutes until the
  // ringing ends. While ringing, new ids are only kept to be restored.
  bool SetAudioDeviceId(int inputId, int outputId, bool ringing = false);
  std::pair<int, int> AudioDeviceIds() const;
  bool Ringing() const;
  // Counted users of the engine stream's input (microphone) and output (speakers).
  bool AddInputUser();
  void RemoveInputUser();
  bool AddOutputUser();
  void RemoveOutputUser();
  int InputUsers() const;
  int OutputUsers() const;
  void SetSignalsEnabled(bool enabled);

  bool MuteMicro(bool mute);
  // While ringing only the wish is kept; it is applied when the ringing ends.
  bool MuteSpeakers(bool mute);
  bool SpeakersMuted() const;
  bool GetLevelMicro(unsigned* level);
  bool SetLevelMicro(unsigned level);
  bool GetLevelSpeakers(unsigned* level);
  bool SetLevelSpeakers(unsigned level);

  // ---- Files.
  bool Play(const char* file, bool toDevice, bool toRtp);
  bool PausePlay(bool pause);
  void StopPlay();
  bool Playing() const;
  bool Record(const char* file, int format);
  bool PauseRecord(bool pause);
  void StopRecord();

  // ---- Tones. Call-progress tones play only with signals enabled, once, looped, on the device.
  bool StartRinging();
  void StopRinging();
  bool StartDialTone();
  void StopDialTone();
  bool StartRingback();
  void StopRingback();
  bool StartBusy();
  void StopBusy();
  // The generic tone (a beep): durationMs 0 plays until stopped.
  bool StartTone(int durationMs, bool toDevice, bool toRtp);
  void StopTone();
  // A DTMF digit for 150 ms on the device, and into every session with `toRtp`; false for a non-digit.
  bool PlayDtmf(char digit, bool toRtp);
  // The generator under everything above. `target` null with `toRtp` goes to every session.
  VXStreamGenerator StartGenerator(int kind, bool ringing, int durationMs, bool toDevice, bool toRtp,
                                   CVXStmRtp* target);
  // Stops a generator and releases exactly what its start took; false for one not running.
  bool StopGenerator(VXStreamGenerator generator);
  std::size_t GeneratorCount() const;

  // ---- Monitors: lengths and intervals in ms, 0 stops.
  bool MonitorSilence(int lengthMs);
  bool MonitorMicro(int intervalMs);
  bool MonitorSpeakers(int intervalMs);

  // ---- NAT: mode 1 enables with the external address and refresh of `nat`, 0 disables, other modes fail.
  bool SetNat(int mode, const VXNatParam& nat);

  // ---- RTP sessions, owned by the stream until DeleteRtp or Close.
  CVXStmRtp* OpenRtp(int lowerPort, int upperPort, const char* localAddress, bool exclusive);
  // A call's session: a port of `ports` on the call's local address.
  CVXStmRtp* OpenCallRtp(const char* localAddress, RtpPortRange ports);
  void DeleteRtp(CVXStmRtp* rtp);
  std::size_t RtpCount() const;

  // ---- Local conference: a loopback session pair bridges this stream with `other` (both ways).
  bool JoinConference(CVXStm& other);
  void LeaveConference(CVXStm& other);
  bool InConferenceWith(CVXStm& other) const;

 private:
  // What a generator's start took, given back exactly once when it stops or ends.
  struct Generator {
    int kind = 0;
    bool tookOutput = false;            // played on the device: a speakers user
    bool tookInput = false;             // sent into RTP: a user of the stream's send side
    bool tookRinging = false;           // switched to the ringing devices
    CVXStmRtp* target = nullptr;        // the one session it was sent to, or null
    bool stoppedMicroRouting = false;   // ringback into `target`: the microphone routing was cut
    std::vector<CVXStmRtp*> sendUsers;  // sessions whose send user it holds
  };
  struct Conference {
    CVXStmRtp* mine;
    CVXStmRtp* theirs;
  };

  CVXStm(std::uint64_t id, CVXStmCallback callback, void* owner);
  static void onEngineEvent(VXStream stream, void* user, int event, uintptr_t handle, long value);
  void onCallback(int event, uintptr_t handle, long value);
  void post(int event, long a, long b);
  void closeLocked();
  bool startCallTone(int kind, bool ringing, VXStreamGenerator& slot);
  void stopCallTone(VXStreamGenerator& slot);
  void stopPlayLocked();
  void stopRecordLocked();
  void releaseGenerator(const Generator& generator);
  void endRinging();
  void forgetToneHandle(VXStreamGenerator generator);
  bool setMonitor(VXStreamMonitor& slot, int kind, int output, int param);
  void updateMeters();
  bool owns(const CVXStmRtp* rtp) const;
  CVXStmRtp* openConferenceSession();

  const std::uint64_t id_;
  const CVXStmCallback callback_;
  void* const owner_;
  mutable VXLock lock_;  // guards everything below
  VXStream stream_ = nullptr;
  int inputUsers_ = 0;
  int outputUsers_ = 0;
  int inputId_ = VX_DEVICE_NONE;
  int outputId_ = VX_DEVICE_NONE;
  int savedInputId_ = VX_DEVICE_NONE;
  int savedOutputId_ = VX_DEVICE_NONE;
  bool savedSpeakersMuted_ = false;
  bool ringing_ = false;
  bool speakersMuted_ = false;
  bool signalsEnabled_ = true;
  bool usesAudioDevice_ = false;
  int microMeterMs_ = 0;
  int speakersMeterMs_ = 0;
  VXStreamGenerator ringingTone_ = nullptr;
  VXStreamGenerator dialTone_ = nullptr;
  VXStreamGenerator ringbackTone_ = nullptr;
  VXStreamGenerator busyTone_ = nullptr;
  VXStreamGenerator tone_ = nullptr;
  std::map<VXStreamGenerator, Generator> generators_;
  VXStreamPlayer player_ = nullptr;
  bool playerTookInput_ = false;
  bool playerTookOutput_ = false;
  VXStreamRecorder recorder_ = nullptr;
  VXStreamMonitor silenceMonitor_ = nullptr;
  VXStreamMonitor microMeter_ = nullptr;
  VXStreamMonitor speakersMeter_ = nullptr;
  std::vector<std::unique_ptr<CVXStmRtp>> sessions_;
  std::map<CVXStm*, Conference> conferences_;
};

}  // namespace vx
