/*
 * Wraps the media engine's C interface in a process-wide control plus one CVXStm object per engine
 * stream. Init and Shutdown count engine starts; the first Init replays the stored configuration,
 * coder order and tone files into the engine and starts the event queue, and the last Shutdown
 * closes every open stream. Each stream registers in a global map under a numeric id, and that id,
 * not the object, is handed to the engine as callback data, so a late event for a closed stream
 * finds nothing. Engine events are turned into posts on StmEventQueue for the owner's callback.
 * Devices, players, recorders and generators share input and output user counts, so the engine's
 * input or output runs only while at least one of them needs it.
 */
#include "media/stream/CVXStm.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "engineapi/Enums.hpp"
#include "media/stream/CVXStmRtp.hpp"
#include "media/stream/StmEventQueue.hpp"
#include "media/stream/StmRules.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

using stm::kChannel;

// Process-wide state. `mutex` is never held while a stream lock is taken or the engine is called, so
// the engine's event thread can always look a stream up; `lifeMutex` orders engine starts and stops.
struct Global {
  std::mutex lifeMutex;
  std::mutex mutex;  // guards the fields below
  int references = 0;                                     // Init calls not yet matched by Shutdown
  // Ids start at 1, are only incremented and are never reused, so a stale id cannot reach a newer
  // stream.
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::shared_ptr<CVXStm>> streams;  // open streams by id
  std::string configuration;                              // the last accepted document, given to every new engine
  std::string inputCoders;                                // the input coder list we set, likewise
  std::map<int, std::string> toneFiles;                   // generator kind -> file, likewise
  // Kept only here and read by AudioProperty each time a generator starts; never passed to the
  // engine at configuration time.
  std::map<int, CVXStm::ToneProperty> properties;         // generator kind -> gain and augmenting flag
};

Global& global() {
  static Global instance;
  return instance;
}

// Gives a freshly started engine what the control configured before.
void configureEngine() {
  // Copies the settings under the global mutex and calls the engine only after releasing it,
  // keeping the rule that the mutex is never held across an engine call. Empty settings are
  // skipped, so the engine keeps its own defaults for them.
  Global& g = global();
  std::string configuration, coders;
  std::map<int, std::string> files;
  {
    std::lock_guard lock(g.mutex);
    configuration = g.configuration;
    coders = g.inputCoders;
    files = g.toneFiles;
  }
  if (!configuration.empty()) VXStreamConfigurationSet(configuration.c_str());
  if (!coders.empty()) VXStreamCodecInputAvailableSet(coders.c_str());
  for (const auto& [kind, file] : files) VXStreamGeneratorFileDefine(kind, file.c_str());
}

// Brackets a stand-alone query with one engine start and stop.
class EngineUse {
 public:
  EngineUse() : ok_(VXStreamInit() == VX_OK) {
    // When no CVXStm::Init is outstanding, the engine started here gets the stored settings first;
    // otherwise the first Init already gave them.
    if (ok_ && CVXStm::ReferenceCount() == 0) configureEngine();
  }
  ~EngineUse() {
    if (ok_) VXStreamShutdown();
  }
  EngineUse(const EngineUse&) = delete;
  EngineUse& operator=(const EngineUse&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Refuses whole-engine changes while any stream is open, logging which member was refused.
bool streamsExist(const char* member) {
  Global& g = global();
  std::lock_guard lock(g.mutex);
  if (g.streams.empty()) return false;
  Log(kChannel, LOG_WARNING, "-> CVXStm::%s() could not be executed because there is stream instances", member);
  return true;
}

// Each query starts and stops the engine on its own; an engine failure yields an empty name, and
// countOf yields 0.
std::string nameAt(int (*get)(int, char*, int), int index) {
  EngineUse engine;
  char name[stm::kNameBytes] = {};
  return engine.ok() && get(index, name, sizeof name) == VX_OK ? name : "";
}

int countOf(int (*get)(int*)) {
  EngineUse engine;
  int count = 0;
  return engine.ok() && get(&count) == VX_OK ? count : 0;
}

std::vector<int> coderList(int coderClass) {
  int coders[stm::kMaxCoders] = {};
  int count = 0;
  if (VXStreamCodecAvailableGet(VX_CODER_KIND_AUDIO, coderClass, coders, stm::kMaxCoders, &count) != VX_OK) return {};
  // The count is clamped to [0, kMaxCoders], so a negative count gives an empty list and a count
  // above the buffer size never reads past it.
  return {coders, coders + std::clamp(count, 0, stm::kMaxCoders)};
}

std::string coderName(int coder) {
  char name[stm::kNameBytes] = {};
  return VXStreamCodecNameGet(coder, name, sizeof name) == VX_OK ? name : "";
}

// Finds a device by name among `count` names; -1 (system preferred) when the name is empty or absent.
int deviceByName(const char* wanted, int (*count)(int*), int (*name)(int, char*, int), bool* found) {
  *found = false;
  // The first exact match wins, so with duplicate names the lowest index is chosen.
  if (!wanted || !*wanted) return VX_DEVICE_PREFERRED;
  int n = 0;
  if (count(&n) != VX_OK) return VX_DEVICE_PREFERRED;
  for (int i = 0; i < n; ++i) {
    char text[stm::kNameBytes] = {};
    if (name(i, text, sizeof text) == VX_OK && std::string(text) == wanted) {
      *found = true;
      return i;
    }
  }
  return VX_DEVICE_PREFERRED;
}

// The document is stored for later engines only after the running engine accepted it, so a
// rejected document never replaces the last good one.
bool setConfigurationText(const std::string& document) {
  EngineUse engine;
  if (!engine.ok() || VXStreamConfigurationSet(document.c_str()) != VX_OK) return false;
  std::lock_guard lock(global().mutex);
  global().configuration = document;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- process-wide

bool CVXStm::Init() {
  Global& g = global();
  // lifeMutex is taken first and g.mutex only inside it, the same order Shutdown and Reset use.
  std::lock_guard life(g.lifeMutex);
  if (VXStreamInit() != VX_OK) {
    Log(kChannel, LOG_ERROR, "<- CVXStm::Init() the media engine did not start");
    return false;
  }
  bool first;
  {
    std::lock_guard lock(g.mutex);
    first = g.references++ == 0;
  }
  // Only the 0 to 1 transition configures the engine and starts the event queue; later Init calls
  // only add a reference.
  if (first) {
    configureEngine();
    stm::StmEventQueue::Instance().Start();
  }
  return true;
}

void CVXStm::Shutdown() {
  Global& g = global();
  bool last;
  {
    std::lock_guard life(g.lifeMutex);
    std::vector<std::shared_ptr<CVXStm>> open;
    {
      std::lock_guard lock(g.mutex);
      // A Shutdown without a matching Init does nothing.
      if (g.references == 0) return;
      last = g.references == 1;
      if (last)
        for (auto& [id, stream] : g.streams) open.push_back(stream);
    }
    // On the last reference every open stream is closed before the engine stops; the snapshot lets
    // Close take g.mutex itself.
    for (auto& stream : open) Close(stream.get());
    VXStreamShutdown();
    std::lock_guard lock(g.mutex);
    // The count drops only after the engine shutdown, so an EngineUse in between still sees a
    // nonzero count and does not reconfigure.
    --g.references;
  }
  // The queue is stopped outside lifeMutex, after the last reference is gone.
  if (last) stm::StmEventQueue::Instance().Stop();
}

int CVXStm::ReferenceCount() {
  std::lock_guard lock(global().mutex);
  return global().references;
}

// Stops the engine once per outstanding reference and starts it the same number of times, leaving
// the count unchanged; ok becomes false if any restart fails, but every restart is still
// attempted.
bool CVXStm::Reset() {
  if (streamsExist("Reset")) return false;
  Global& g = global();
  std::lock_guard life(g.lifeMutex);
  const int references = ReferenceCount();
  for (int i = 0; i < references; ++i) VXStreamShutdown();
  bool ok = true;
  for (int i = 0; i < references; ++i) ok = VXStreamInit() == VX_OK && ok;
  if (references > 0) configureEngine();
  return ok;
}

bool CVXStm::SetConfiguration(const char* document) {
  if (streamsExist("SetConfiguration")) return false;
  return document && setConfigurationText(document);
}

bool CVXStm::SetConfigurationFile(const char* path) {
  if (streamsExist("SetConfigurationFile")) return false;
  // A null path becomes an empty name, which fails to open and returns false.
  std::ifstream in(path ? path : "", std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  // The whole file is read in binary mode and applied like a document passed to SetConfiguration.
  text << in.rdbuf();
  return setConfigurationText(text.str());
}

bool CVXStm::ApplyBandwidth(std::uint32_t connectionType) {
  EngineUse engine;
  // The upload and download limits come from the connection type through BandwidthFor.
  const stm::Bandwidth bandwidth = stm::BandwidthFor(connectionType);
  return engine.ok() && VXStreamBandwidthSet(bandwidth.upload, bandwidth.download) == VX_OK;
}

std::vector<CVXStmCoder> CVXStm::Coders(std::uint32_t connectionType) {
  EngineUse engine;
  // The bandwidth is applied first, so the list reflects limits for this connection type.
  if (!engine.ok() || !ApplyBandwidth(connectionType)) return {};
  const std::vector<int> all = coderList(VX_CODER_CLASS_ALL);
  const std::vector<int> active = coderList(VX_CODER_CLASS_INPUT);
  std::vector<int> order;  // the active coders by priority, then the others in the engine's order
  // Example: all = {A, B, C, D} and active = {C, A} give order {C, A, B, D}; an active coder
  // missing from the full list is dropped.
  for (int c : active)
    if (std::find(all.begin(), all.end(), c) != all.end()) order.push_back(c);
  for (int c : all)
    if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
  std::vector<CVXStmCoder> coders;
  for (int c : order) {
    CVXStmCoder entry{c, coderName(c), "", 0, std::find(active.begin(), active.end(), c) != active.end()};
    char display[stm::kNameBytes] = {};
    // Each entry is marked active when it is in the input class; the display name stays empty and
    // the bandwidth 0 when those queries fail.
    if (VXStreamCodecDisplayNameGet(c, display, sizeof display) == VX_OK) entry.displayName = display;
    VXStreamCodecBandwidthGet(c, &entry.bandwidth);
    coders.push_back(std::move(entry));
  }
  return coders;
}

bool CVXStm::SetCoderPriority(int coder, int rank) {
  EngineUse engine;
  if (!engine.ok()) return false;
  std::vector<int> active = coderList(VX_CODER_CLASS_INPUT);
  // The telephone-event coder is left out of the ranking and cannot be ranked itself.
  std::erase(active, VX_CODER_TELEPHONE_EVENT);
  if (std::find(active.begin(), active.end(), coder) == active.end()) return false;
  std::string names;
  // Builds a comma-separated list of coder names in the order CoderPriorityOrder returns; it is
  // stored only after the engine accepts it.
  for (int c : stm::CoderPriorityOrder(active, coder, rank)) names += (names.empty() ? "" : ",") + coderName(c);
  if (VXStreamCodecInputAvailableSet(names.c_str()) != VX_OK) return false;
  std::lock_guard lock(global().mutex);
  global().inputCoders = names;
  return true;
}

bool CVXStm::RestoreCoderOrder() {
  EngineUse engine;
  // An empty list is passed to the engine and the stored list cleared, so configureEngine no
  // longer sets one for later engines.
  if (!engine.ok() || VXStreamCodecInputAvailableSet("") != VX_OK) return false;
  std::lock_guard lock(global().mutex);
  global().inputCoders.clear();
  return true;
}

int CVXStm::InputDeviceCount() { return countOf(&VXStreamAudioInputCountGet); }
int CVXStm::OutputDeviceCount() { return countOf(&VXStreamAudioOutputCountGet); }
std::string CVXStm::InputDeviceName(int index) { return nameAt(&VXStreamAudioInputNameGet, index); }
std::string CVXStm::OutputDeviceName(int index) { return nameAt(&VXStreamAudioOutputNameGet, index); }
int CVXStm::RecorderFormatCount() { return countOf(&VXStreamRecorderFormatCountGet); }
std::string CVXStm::RecorderFormatName(int format) { return nameAt(&VXStreamRecorderFormatNameGet, format); }

int CVXStm::SetAudioFile(int type, const char* file) {
  const int kind = stm::ToneKindForAudioFile(type);
  // Types with no generator kind are refused before the engine is started.
  if (kind < 0) return ERROR_INVALIDVALUE;
  EngineUse engine;
  if (!engine.ok() || VXStreamGeneratorFileDefine(kind, file ? file : "") != VX_OK) return ERROR_FILEACCESS;
  std::lock_guard lock(global().mutex);
  // A null file is stored as an empty name, the same text passed to the engine.
  global().toneFiles[kind] = file ? file : "";
  return ERROR_NONE;
}

void CVXStm::SetAudioProperties(int type, int gain, bool augmenting) {
  const int kind = stm::ToneKindForAudioFile(type);
  if (kind < 0) return;
  std::lock_guard lock(global().mutex);
  // Gain is clamped with ClampGain; these values are only read when a later generator of that kind
  // starts.
  global().properties[kind] = {stm::ClampGain(gain), augmenting};
}

CVXStm::ToneProperty CVXStm::AudioProperty(int kind) {
  std::lock_guard lock(global().mutex);
  const auto it = global().properties.find(kind);
  // Tones other than DTMF are mixed with what plays unless their properties say otherwise.
  return it != global().properties.end() ? it->second : ToneProperty{0, !stm::IsDtmfKind(kind)};
}

CVXStm* CVXStm::Open(CVXStmCallback callback, void* owner) {
  Global& g = global();
  std::shared_ptr<CVXStm> stream;
  {
    std::lock_guard lock(g.mutex);
    const std::uint64_t id = g.nextId++;
    // The stream is registered before the engine stream exists, so an event raised during
    // VXStreamOpen already finds it.
    stream.reset(new CVXStm(id, callback, owner));
    g.streams[id] = stream;
  }
  // The stream lock is held across the open; a callback that arrives early waits on it and then
  // sees stream_ already set.
  VXLockHolder hold(stream->lock_);
  stream->stream_ = VXStreamOpen(stm::kApplicationName, &CVXStm::onEngineEvent,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(stream->id_)));
  if (!stream->stream_) {
    Log(kChannel, LOG_ERROR, "<- CVXStm::Open() the media engine refused a stream");
    std::lock_guard lock(g.mutex);
    // After erasing, the local shared_ptr is the last owner, so the object is destroyed on return.
    g.streams.erase(stream->id_);
    return nullptr;
  }
  return stream.get();
}

void CVXStm::Close(CVXStm* stream) {
  if (!stream) return;
  std::shared_ptr<CVXStm> keep;
  {
    Global& g = global();
    std::lock_guard lock(g.mutex);
    const auto it = g.streams.find(stream->id_);
    // A pointer not registered under its id, or already closed, is ignored; keep holds the object
    // alive until Close returns.
    if (it == g.streams.end() || it->second.get() != stream) return;
    keep = it->second;
    g.streams.erase(it);
  }
  // Bridges first, with both streams locked in address order.
  std::vector<CVXStm*> partners;
  {
    VXLockHolder hold(stream->lock_);
    for (auto& [other, pair] : stream->conferences_) partners.push_back(other);
  }
  // Each LeaveConference locks both streams in address order itself, so the stream lock is
  // released before it.
  for (CVXStm* other : partners) stream->LeaveConference(*other);
  VXStream handle;
  {
    VXLockHolder hold(stream->lock_);
    // closeLocked releases players, recorders, generators, monitors and sessions while stream_ is
    // still valid.
    stream->closeLocked();
    handle = std::exchange(stream->stream_, nullptr);
  }
  // The engine waits for a callback of this stream in progress, which may wait for the stream lock.
  if (handle) VXStreamClose(handle);
  // Events already queued for this id are dropped so the owner gets no report after Close.
  stm::StmEventQueue::Instance().Purge(stream->id_);
}

std::size_t CVXStm::StreamCount() {
  std::lock_guard lock(global().mutex);
  return global().streams.size();
}

void CVXStm::FlushReports() { stm::StmEventQueue::Instance().Flush(); }

// ---------------------------------------------------------------- the stream

CVXStm::CVXStm(std::uint64_t id, CVXStmCallback callback, void* owner) : id_(id), callback_(callback), owner_(owner) {}

CVXStm::~CVXStm() = default;

// Called with lock_ held. Generators are stopped one by one so each releases what it took.
void CVXStm::closeLocked() {
  stopPlayLocked();
  stopRecordLocked();
  // The named tone handles are only cleared here; the generators they name are stopped by the loop
  // below.
  for (VXStreamGenerator* slot : {&ringingTone_, &dialTone_, &ringbackTone_, &busyTone_, &tone_}) *slot = nullptr;
  while (!generators_.empty()) StopGenerator(generators_.begin()->first);
  for (VXStreamMonitor* slot : {&silenceMonitor_, &microMeter_, &speakersMeter_})
    if (*slot) VXStreamMonitorStop(std::exchange(*slot, nullptr));
  sessions_.clear();
  // Any input or output still counted is stopped and the counts zeroed.
  if (outputUsers_ > 0) VXStreamOutputStop(stream_);
  if (inputUsers_ > 0) VXStreamInputStop(stream_);
  outputUsers_ = inputUsers_ = 0;
}

void CVXStm::onEngineEvent(VXStream, void* user, int event, uintptr_t handle, long value) {
  std::shared_ptr<CVXStm> stream;
  {
    Global& g = global();
    std::lock_guard lock(g.mutex);
    // The user pointer carries the id; an id no longer in the map means the stream was closed, and
    // the event is dropped.
    const auto it = g.streams.find(static_cast<std::uint64_t>(reinterpret_cast<uintptr_t>(user)));
    if (it == g.streams.end()) return;
    stream = it->second;
  }
  // The shared_ptr keeps the stream alive during the callback, and g.mutex is already released
  // before the stream lock is taken.
  stream->onCallback(event, handle, value);
}

void CVXStm::onCallback(int event, uintptr_t handle, long value) {
  VXLockHolder hold(lock_);
  // stream_ is null once Close has started tearing down, so late events are ignored.
  if (!stream_) return;
  Log(kChannel, LOG_TRACE, "OnCallback %d %lx %lx", event, static_cast<unsigned long>(handle),
      static_cast<unsigned long>(value));
  switch (event) {
    case VX_EVENT_GENERATOR_END: {
      // A generator stopped through StopGenerator is no longer listed: its owner asked for the end.
      auto* generator = reinterpret_cast<VXStreamGenerator>(handle);
      const auto it = generators_.find(generator);
      if (it == generators_.end()) break;
      forgetToneHandle(generator);
      // The event is posted before the generator's resources are released.
      post(event, static_cast<long>(handle), value);
      const Generator taken = it->second;
      generators_.erase(it);
      releaseGenerator(taken);
      break;
    }
    case VX_EVENT_MONITOR: {
      auto* monitor = reinterpret_cast<VXStreamMonitor>(handle);
      // Monitor handles are mapped to STMMONITOR_* codes; a silence report carries no value, the
      // meters carry the engine's level.
      if (monitor == silenceMonitor_) post(event, STMMONITOR_SILENCE, 0);
      else if (monitor == microMeter_) post(event, STMMONITOR_MICRO, value);
      else if (monitor == speakersMeter_) post(event, STMMONITOR_SPEAKERS, value);
      break;
    }
    case VX_EVENT_PLAYER_END:
      if (player_ && reinterpret_cast<VXStreamPlayer>(handle) == player_) {
        player_ = nullptr;
        // Releases exactly the output and input users Play took for this player.
        if (std::exchange(playerTookOutput_, false)) RemoveOutputUser();
        if (std::exchange(playerTookInput_, false)) RemoveInputUser();
        post(event, value, 0);
      }
      break;
    // These events are forwarded unchanged with the engine handle as the first value.
    case VX_EVENT_LEVEL:
    case VX_EVENT_DTMF:
    case VX_EVENT_FIRST_MEDIA:
      post(event, static_cast<long>(handle), value);
      break;
    default:
      break;
  }
}

// Events are queued under this stream's id rather than called directly, which lets Close purge
// them by id.
void CVXStm::post(int event, long a, long b) { stm::StmEventQueue::Instance().Post(id_, callback_, owner_, event, a, b); }

// ---------------------------------------------------------------- devices

bool CVXStm::UseAudioDevice(bool use, const VXAudioParam& audio) {
  VXLockHolder hold(lock_);
  // With use false both directions become VX_DEVICE_NONE.
  int input = VX_DEVICE_NONE, output = VX_DEVICE_NONE;
  if (use) {
    bool inputFound = false, outputFound = false;
    input = deviceByName(audio.Recording, &VXStreamAudioInputCountGet, &VXStreamAudioInputNameGet, &inputFound);
    output = deviceByName(audio.Playback, &VXStreamAudioOutputCountGet, &VXStreamAudioOutputNameGet, &outputFound);
    // A missing name falls back to the preferred device unless UseOnlySelected demands both were
    // found.
    if (audio.UseOnlySelected && (!inputFound || !outputFound)) {
      Log(kChannel, LOG_ERROR, "<- CVXStm::UseAudioDevice(this:0x%lx) the selected devices are missing",
          static_cast<unsigned long>(id_));
      return false;
    }
  }
  if (!SetAudioDeviceId(input, output)) return false;
  // A failure to set the modules is logged and does not fail the call.
  if (VXStreamModulesSet(stream_, stm::ModuleBits(audio, stm::ProcessorClockMHz())) != VX_OK)
    Log(kChannel, LOG_WARNING, "CVXStm::UseAudioDevice(this:0x%lx) modules not set", static_cast<unsigned long>(id_));
  if (usesAudioDevice_ != use) {
    usesAudioDevice_ = use;
    // Meters run only while a device is used, so they are restarted or stopped when that changes.
    updateMeters();
  }
  return true;
}

bool CVXStm::UsesAudioDevice() const {
  VXLockHolder hold(lock_);
  return usesAudioDevice_;
}

bool CVXStm::SetAudioDeviceId(int inputId, int outputId, bool ringing) {
  VXLockHolder hold(lock_);
  const auto self = static_cast<unsigned long>(id_);
  Log(kChannel, LOG_TRACE, "-> CVXStm::SetAudioDeviceId(0x%lx, 0x%lx) with (0x%lx, 0x%lx)",
      static_cast<unsigned long>(inputId), static_cast<unsigned long>(outputId), static_cast<unsigned long>(inputId_),
      static_cast<unsigned long>(outputId_));
  // While ringing, new ids are only saved and take effect when ringing ends.
  if (ringing_) {
    savedInputId_ = inputId;
    savedOutputId_ = outputId;
    Log(kChannel, LOG_TRACE, "<- CVXStm::SetAudioDeviceId(this:0x%lx) set when using Windows device", self);
    return true;
  }
  // Starting to ring saves the current ids and mute state and unmutes the speakers so the ring is
  // heard; ringing_ is set before the switch below.
  if (ringing) {
    savedInputId_ = inputId_;
    savedOutputId_ = outputId_;
    savedSpeakersMuted_ = speakersMuted_;
    if (speakersMuted_ && VXStreamOutputMuteSet(stream_, 0) == VX_OK) speakersMuted_ = false;
    ringing_ = true;
  }
  // Unchanged ids make no engine call.
  if (inputId == inputId_ && outputId == outputId_) {
    Log(kChannel, LOG_TRACE, "<- CVXStm::SetAudioDeviceId(this:0x%lx) already set", self);
    return true;
  }
  if (VXStreamAudioIdsSet(stream_, inputId, outputId) != VX_OK) {
    Log(kChannel, LOG_ERROR, "<- CVXStm::SetAudioDeviceId(this:0x%lx) failed", self);
    return false;
  }
  inputId_ = inputId;
  outputId_ = outputId;
  Log(kChannel, LOG_TRACE, "<- CVXStm::SetAudioDeviceId(this:0x%lx)", self);
  return true;
}

std::pair<int, int> CVXStm::AudioDeviceIds() const {
  VXLockHolder hold(lock_);
  return {inputId_, outputId_};
}

bool CVXStm::Ringing() const {
  VXLockHolder hold(lock_);
  return ringing_;
}

// ringing_ is cleared first, so the calls below apply the saved ids and mute state instead of
// saving them again.
void CVXStm::endRinging() {
  if (!ringing_) return;
  ringing_ = false;
  SetAudioDeviceId(savedInputId_, savedOutputId_);
  MuteSpeakers(savedSpeakersMuted_);
}

// Engine input starts only on the 0 to 1 transition; if that fails the count is unchanged.
// RemoveInputUser stops it on 1 to 0 and ignores a call at 0.
bool CVXStm::AddInputUser() {
  VXLockHolder hold(lock_);
  if (inputUsers_ == 0 && VXStreamInputStart(stream_) != VX_OK) return false;
  ++inputUsers_;
  return true;
}

void CVXStm::RemoveInputUser() {
  VXLockHolder hold(lock_);
  if (inputUsers_ == 0) return;
  if (--inputUsers_ == 0) VXStreamInputStop(stream_);
}

bool CVXStm::AddOutputUser() {
  VXLockHolder hold(lock_);
  if (outputUsers_ == 0 && VXStreamOutputStart(stream_) != VX_OK) return false;
  ++outputUsers_;
  return true;
}

void CVXStm::RemoveOutputUser() {
  VXLockHolder hold(lock_);
  if (outputUsers_ == 0) return;
  if (--outputUsers_ == 0) VXStreamOutputStop(stream_);
}

int CVXStm::InputUsers() const {
  VXLockHolder hold(lock_);
  return inputUsers_;
}

int CVXStm::OutputUsers() const {
  VXLockHolder hold(lock_);
  return outputUsers_;
}

void CVXStm::SetSignalsEnabled(bool enabled) {
  VXLockHolder hold(lock_);
  signalsEnabled_ = enabled;
}

bool CVXStm::MuteMicro(bool mute) {
  VXLockHolder hold(lock_);
  return VXStreamInputMuteSet(stream_, mute ? 1 : 0) == VX_OK;
}

bool CVXStm::MuteSpeakers(bool mute) {
  VXLockHolder hold(lock_);
  // During ringing the wish is stored and applied when ringing ends; SpeakersMuted reports that
  // stored value.
  if (ringing_) {
    savedSpeakersMuted_ = mute;
    Log(kChannel, LOG_TRACE, "CVXStm::MuteSpeakers(this:0x%lx, %s) set during ringing", static_cast<unsigned long>(id_),
        mute ? "true" : "false");
    return true;
  }
  if (VXStreamOutputMuteSet(stream_, mute ? 1 : 0) != VX_OK) return false;
  speakersMuted_ = mute;
  return true;
}

bool CVXStm::SpeakersMuted() const {
  VXLockHolder hold(lock_);
  return ringing_ ? savedSpeakersMuted_ : speakersMuted_;
}

bool CVXStm::GetLevelMicro(unsigned* level) {
  VXLockHolder hold(lock_);
  return VXStreamInputLevelGet(stream_, level) == VX_OK;
}

bool CVXStm::SetLevelMicro(unsigned level) {
  VXLockHolder hold(lock_);
  // Levels above kLevelMax are refused without an engine call.
  return level <= stm::kLevelMax && VXStreamInputLevelSet(stream_, level) == VX_OK;
}

bool CVXStm::GetLevelSpeakers(unsigned* level) {
  VXLockHolder hold(lock_);
  return VXStreamOutputLevelGet(stream_, level) == VX_OK;
}

bool CVXStm::SetLevelSpeakers(unsigned level) {
  VXLockHolder hold(lock_);
  return level <= stm::kLevelMax && VXStreamOutputLevelSet(stream_, level) == VX_OK;
}

// ---------------------------------------------------------------- files

bool CVXStm::Play(const char* file, bool toDevice, bool toRtp) {
  VXLockHolder hold(lock_);
  // A new Play replaces any running player and releases what it took.
  stopPlayLocked();
  if (toDevice && !AddOutputUser()) return false;
  if (toRtp && !AddInputUser()) {
    if (toDevice) RemoveOutputUser();
    return false;
  }
  // Users are taken before the player starts and given back in any failure path; playerTook*
  // remember them for stopPlayLocked or the end event.
  player_ = VXStreamPlayerStart(stream_, file, toDevice ? 1 : 0, toRtp ? 1 : 0);
  if (!player_) {
    if (toDevice) RemoveOutputUser();
    if (toRtp) RemoveInputUser();
    return false;
  }
  playerTookOutput_ = toDevice;
  playerTookInput_ = toRtp;
  return true;
}

bool CVXStm::PausePlay(bool pause) {
  VXLockHolder hold(lock_);
  return player_ && VXStreamPlayerPause(player_, pause ? 1 : 0) == VX_OK;
}

void CVXStm::StopPlay() {
  VXLockHolder hold(lock_);
  stopPlayLocked();
}

void CVXStm::stopPlayLocked() {
  if (!player_) return;
  VXStreamPlayerStop(std::exchange(player_, nullptr));
  if (std::exchange(playerTookOutput_, false)) RemoveOutputUser();
  if (std::exchange(playerTookInput_, false)) RemoveInputUser();
}

bool CVXStm::Playing() const {
  VXLockHolder hold(lock_);
  return player_ != nullptr;
}

bool CVXStm::Record(const char* file, int format) {
  VXLockHolder hold(lock_);
  stopRecordLocked();
  // Recording takes both an input and an output user, and gives back whichever was taken on
  // failure.
  if (!AddInputUser()) return false;
  if (!AddOutputUser()) {
    RemoveInputUser();
    return false;
  }
  recorder_ = VXStreamRecorderStart(stream_, file, format);
  if (recorder_) return true;
  RemoveOutputUser();
  RemoveInputUser();
  return false;
}

bool CVXStm::PauseRecord(bool pause) {
  VXLockHolder hold(lock_);
  return recorder_ && VXStreamRecorderPause(recorder_, pause ? 1 : 0) == VX_OK;
}

void CVXStm::StopRecord() {
  VXLockHolder hold(lock_);
  stopRecordLocked();
}

void CVXStm::stopRecordLocked() {
  if (!recorder_) return;
  VXStreamRecorderStop(std::exchange(recorder_, nullptr));
  RemoveOutputUser();
  RemoveInputUser();
}

// ---------------------------------------------------------------- tones

bool CVXStm::startCallTone(int kind, bool ringing, VXStreamGenerator& slot) {
  VXLockHolder hold(lock_);
  // With signals disabled the call reports success without playing; a tone already in its slot is
  // left running.
  if (!signalsEnabled_ || slot) return true;  // nothing to play, or it plays already
  slot = StartGenerator(kind, ringing, 0, true, false, nullptr);
  return slot != nullptr;
}

void CVXStm::stopCallTone(VXStreamGenerator& slot) {
  VXLockHolder hold(lock_);
  if (slot) StopGenerator(slot);
}

bool CVXStm::StartRinging() { return startCallTone(VX_TONE_RINGING, true, ringingTone_); }
void CVXStm::StopRinging() { stopCallTone(ringingTone_); }
bool CVXStm::StartDialTone() { return startCallTone(VX_TONE_DIAL, false, dialTone_); }
void CVXStm::StopDialTone() { stopCallTone(dialTone_); }
bool CVXStm::StartRingback() { return startCallTone(VX_TONE_RINGBACK, false, ringbackTone_); }
void CVXStm::StopRingback() { stopCallTone(ringbackTone_); }
bool CVXStm::StartBusy() { return startCallTone(VX_TONE_BUSY, false, busyTone_); }
void CVXStm::StopBusy() { stopCallTone(busyTone_); }

bool CVXStm::StartTone(int durationMs, bool toDevice, bool toRtp) {
  VXLockHolder hold(lock_);
  if (tone_) StopGenerator(tone_);
  // A new beep replaces the previous one.
  tone_ = StartGenerator(VX_TONE_BEEP, false, durationMs, toDevice, toRtp, nullptr);
  return tone_ != nullptr;
}

void CVXStm::StopTone() { stopCallTone(tone_); }

bool CVXStm::PlayDtmf(char digit, bool toRtp) {
  const int kind = stm::DtmfKind(digit);
  if (kind < 0) return false;
  // The DTMF handle is not kept; its record goes away on StopGenerator or the generator end event.
  // Digits DtmfKind does not map return false.
  return StartGenerator(kind, false, stm::kDtmfDurationMs, true, toRtp, nullptr) != nullptr;
}

VXStreamGenerator CVXStm::StartGenerator(int kind, bool ringing, int durationMs, bool toDevice, bool toRtp,
                                         CVXStmRtp* target) {
  VXLockHolder hold(lock_);
  // A target session must belong to this stream.
  if (!stream_ || (target && !owns(target))) return nullptr;
  // Generator records everything taken, so undo on failure and releaseGenerator on stop reverse
  // exactly those steps.
  Generator taken;
  taken.kind = kind;
  const auto undo = [&] {
    releaseGenerator(taken);
    return nullptr;
  };
  if (toDevice) {
    if (!AddOutputUser()) return nullptr;
    taken.tookOutput = true;
  }
  if (toRtp) {
    if (target) {
      // Ringback sent to a session whose microphone is routed switches that routing off;
      // releaseGenerator turns it back on.
      if (kind == VX_TONE_RINGBACK && target->MicroRouted() && target->RouteMicro(false)) {
        taken.target = target;
        taken.stoppedMicroRouting = true;
      }
      if (target->StartSend()) taken.sendUsers.push_back(target);
    } else {
      // Without a target, every session that takes tones and starts sending is recorded as a send
      // user.
      for (auto& session : sessions_)
        if (session->TakesTones() && session->StartSend()) taken.sendUsers.push_back(session.get());
    }
    if (!AddInputUser()) return undo();
    taken.tookInput = true;
  }
  if (ringing && toDevice) {
    // Ringing on the device switches to no input and the preferred output, saving the previous ids
    // for endRinging.
    if (!SetAudioDeviceId(VX_DEVICE_NONE, VX_DEVICE_PREFERRED, true)) {
      endRinging();
      return undo();
    }
    taken.tookRinging = true;
  }
  const ToneProperty property = AudioProperty(kind);
  // DTMF is never augmenting, whatever its stored property says.
  const int augmenting = stm::IsDtmfKind(kind) ? 0 : (property.augmenting ? 1 : 0);
  VXStreamGenerator generator = VXStreamGeneratorStart(stream_, kind, durationMs, property.gain, augmenting,
                                                       toDevice ? 1 : 0, toRtp ? 1 : 0, target ? target->Handle() : nullptr);
  if (!generator) {
    Log(kChannel, LOG_ERROR, "<- CVXStm::StartGenerator(this:0x%lx, %d) failed", static_cast<unsigned long>(id_), kind);
    return undo();
  }
  // Only a started generator is recorded, keyed by the engine handle the end event will carry.
  generators_[generator] = std::move(taken);
  return generator;
}

// An unknown handle, such as one whose end event already arrived, returns false.
bool CVXStm::StopGenerator(VXStreamGenerator generator) {
  VXLockHolder hold(lock_);
  const auto it = generators_.find(generator);
  if (it == generators_.end()) return false;
  const Generator taken = it->second;
  // The record is removed before the engine stop and release, so an end event for this handle
  // finds nothing to report.
  generators_.erase(it);
  forgetToneHandle(generator);
  VXStreamGeneratorStop(generator);
  releaseGenerator(taken);
  return true;
}

void CVXStm::releaseGenerator(const Generator& taken) {
  if (taken.tookRinging) endRinging();
  if (taken.tookOutput) RemoveOutputUser();
  // owns() skips sessions deleted meanwhile; DeleteRtp also scrubs them from these records.
  for (CVXStmRtp* session : taken.sendUsers)
    if (owns(session)) session->StopSend();
  if (taken.stoppedMicroRouting && owns(taken.target)) taken.target->RouteMicro(true);
  if (taken.tookInput) RemoveInputUser();
}

void CVXStm::forgetToneHandle(VXStreamGenerator generator) {
  for (VXStreamGenerator* slot : {&ringingTone_, &dialTone_, &ringbackTone_, &busyTone_, &tone_})
    if (*slot == generator) *slot = nullptr;
}

std::size_t CVXStm::GeneratorCount() const {
  VXLockHolder hold(lock_);
  return generators_.size();
}

// ---------------------------------------------------------------- monitors

bool CVXStm::setMonitor(VXStreamMonitor& slot, int kind, int output, int param) {
  // Any running monitor is stopped first; a parameter of 0 or less leaves it stopped and returns
  // true.
  if (slot) VXStreamMonitorStop(std::exchange(slot, nullptr));
  if (param <= 0) return true;
  slot = VXStreamMonitorStart(stream_, kind, output, param);
  return slot != nullptr;
}

bool CVXStm::MonitorSilence(int lengthMs) {
  VXLockHolder hold(lock_);
  return setMonitor(silenceMonitor_, VX_MONITOR_SILENCE, 0, lengthMs);
}

bool CVXStm::MonitorMicro(int intervalMs) {
  VXLockHolder hold(lock_);
  // The interval is remembered even while no device is used, so updateMeters can start the meter
  // later.
  microMeterMs_ = std::max(intervalMs, 0);
  return setMonitor(microMeter_, VX_MONITOR_METER, 0, usesAudioDevice_ ? microMeterMs_ : 0);
}

bool CVXStm::MonitorSpeakers(int intervalMs) {
  VXLockHolder hold(lock_);
  speakersMeterMs_ = std::max(intervalMs, 0);
  return setMonitor(speakersMeter_, VX_MONITOR_METER, 1, usesAudioDevice_ ? speakersMeterMs_ : 0);
}

void CVXStm::updateMeters() {
  setMonitor(microMeter_, VX_MONITOR_METER, 0, usesAudioDevice_ ? microMeterMs_ : 0);
  setMonitor(speakersMeter_, VX_MONITOR_METER, 1, usesAudioDevice_ ? speakersMeterMs_ : 0);
}

// ---------------------------------------------------------------- NAT

bool CVXStm::SetNat(int mode, const VXNatParam& nat) {
  VXLockHolder hold(lock_);
  // Mode 0 disables NAT, mode 1 enables it with the external address and refresh period; any other
  // mode returns false.
  if (mode == 0) return VXStreamNatDisable(stream_) == VX_OK;
  if (mode != 1) return false;
  return VXStreamNatEnable(stream_, nat.NATExternalIP, static_cast<int>(nat.PortRefresh)) == VX_OK;
}

// ---------------------------------------------------------------- RTP sessions

CVXStmRtp* CVXStm::OpenRtp(int lowerPort, int upperPort, const char* localAddress, bool exclusive) {
  VXLockHolder hold(lock_);
  if (!stream_) return nullptr;
  VXStreamRtp rtp = VXStreamRtpOpen(stream_, lowerPort, upperPort, localAddress, 0, exclusive ? 0 : 1);
  if (!rtp) {
    Log(kChannel, LOG_ERROR, "<- CVXStm::OpenRtp(this:0x%lx, %d, %d, %s) failed", static_cast<unsigned long>(id_),
        lowerPort, upperPort, localAddress ? localAddress : "(null)");
    return nullptr;
  }
  // The session shares this stream's lock; if it cannot read its addresses, the unique_ptr
  // destroys it and nullptr is returned.
  std::unique_ptr<CVXStmRtp> session(new CVXStmRtp(*this, lock_, rtp));
  if (!session->readAddresses()) return nullptr;
  sessions_.push_back(std::move(session));
  return sessions_.back().get();
}

CVXStmRtp* CVXStm::OpenCallRtp(const char* localAddress, RtpPortRange ports) {
  return OpenRtp(ports.min, ports.max, localAddress, false);
}

void CVXStm::DeleteRtp(CVXStmRtp* rtp) {
  VXLockHolder hold(lock_);
  if (!owns(rtp)) return;
  // A bridge session is refused while its pair is registered; LeaveConference erases the pair
  // first.
  for (const auto& [other, pair] : conferences_)
    if (pair.mine == rtp) return;  // a bridge's session goes with LeaveConference
  // Generator records drop the session, so releaseGenerator never touches it after deletion.
  for (auto& [handle, taken] : generators_) {
    std::erase(taken.sendUsers, rtp);
    if (taken.target == rtp) {
      taken.target = nullptr;
      taken.stoppedMicroRouting = false;
    }
  }
  std::erase_if(sessions_, [&](const std::unique_ptr<CVXStmRtp>& s) { return s.get() == rtp; });
}

std::size_t CVXStm::RtpCount() const {
  VXLockHolder hold(lock_);
  return sessions_.size();
}

// A linear search over the sessions; null is never owned.
bool CVXStm::owns(const CVXStmRtp* rtp) const {
  return rtp && std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == rtp; });
}

// ---------------------------------------------------------------- local conference

CVXStmRtp* CVXStm::openConferenceSession() {
  // Bridge sessions use the loopback address and are excluded from tones; a session whose format
  // or payload cannot be set is deleted.
  CVXStmRtp* session = OpenRtp(0, 0, stm::kLoopbackAddress, true);
  if (!session) return nullptr;
  session->SetTakesTones(false);
  if (session->SetFormat(stm::kConferenceCoder, stm::kConferencePacketMs) &&
      session->SetPayload(stm::kConferenceCoder, stm::kConferenceCoder))
    return session;
  DeleteRtp(session);
  return nullptr;
}

bool CVXStm::JoinConference(CVXStm& other) {
  if (&other == this) return false;
  // Both streams are locked in address order, the same order LeaveConference uses, so two threads
  // joining or leaving the same pair in opposite directions cannot deadlock.
  CVXStm* first = std::less<CVXStm*>()(this, &other) ? this : &other;
  CVXStm* second = first == this ? &other : this;
  VXLockHolder holdFirst(first->lock_);
  VXLockHolder holdSecond(second->lock_);
  if (conferences_.count(&other) || !stream_ || !other.stream_) return false;
  CVXStmRtp* mine = openConferenceSession();
  CVXStmRtp* theirs = mine ? other.openConferenceSession() : nullptr;
  // Each side sends to the other's local loopback port, connects its bridge session with every
  // other session of its stream, then starts receiving and sending.
  const auto bridge = [](CVXStm& stream, CVXStmRtp& session, const CVXStmRtp& peer) {
    if (!session.SetRemote(stm::kLoopbackAddress, peer.LocalPort())) return false;
    for (auto& s : stream.sessions_)
      if (s.get() != &session && !session.ConnectTo(*s, true)) return false;
    return session.StartReceive() && session.StartSend();
  };
  // Any failure deletes both bridge sessions, which are not yet registered as a pair.
  if (!theirs || !bridge(*this, *mine, *theirs) || !bridge(other, *theirs, *mine)) {
    if (mine) DeleteRtp(mine);
    if (theirs) other.DeleteRtp(theirs);
    return false;
  }
  conferences_[&other] = {mine, theirs};
  // The pair is recorded on both streams with the sides swapped.
  other.conferences_[this] = {theirs, mine};
  return true;
}

void CVXStm::LeaveConference(CVXStm& other) {
  CVXStm* first = std::less<CVXStm*>()(this, &other) ? this : &other;
  CVXStm* second = first == this ? &other : this;
  VXLockHolder holdFirst(first->lock_);
  VXLockHolder holdSecond(second->lock_);
  const auto it = conferences_.find(&other);
  if (it == conferences_.end()) return;
  const Conference pair = it->second;
  conferences_.erase(it);
  // Both entries are erased before DeleteRtp, otherwise DeleteRtp would refuse the bridge
  // sessions.
  other.conferences_.erase(this);
  DeleteRtp(pair.mine);
  other.DeleteRtp(pair.theirs);
}

// Only this stream's lock is taken.
bool CVXStm::InConferenceWith(CVXStm& other) const {
  VXLockHolder hold(lock_);
  return conferences_.count(&other) != 0;
}

}  // namespace vx
