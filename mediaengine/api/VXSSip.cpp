// The C interface: checks every argument, turns handles into objects (Handles) and hands graph work
// to the worker thread. Nothing thrown inside leaves a call.
#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mediaengine/api/EngineLife.hpp"
#include "mediaengine/api/Handles.hpp"
#include "mediaengine/api/StreamClose.hpp"
#include "mediaengine/coders/CoderTable.hpp"
#include "mediaengine/engine/Stream.hpp"
#include "mediaengine/rtp/RtpSession.hpp"
#include "mediaengine/signals/Signals.hpp"
#include "mediaengine/signals/ToneTable.hpp"

using namespace vx::media;

namespace {

constexpr double kToneAmplitude = 0.5;  // about -6 dBFS before the kind's gain
// Gains beyond this, in either direction, are clamped before the amplitude is computed.
constexpr int kMaxGain = 990;           // tenths of dB
// Upper bound on a requested packet length, applied before it is rounded down to whole frames.
constexpr int kMaxPacketMs = 200;
constexpr int kRecorderFormats = 3;
// The recorder format number the interface accepts is the index into this array: 0, 1 or 2.
constexpr const char *kRecorderFormatNames[kRecorderFormats] = {"PCM 16 bit", "u-law", "A-law"};

// Copies text into a caller buffer of size bytes and always terminates it; a null buffer or a size
// of 0 or less is invalid. Text that does not fit is cut to size-1 bytes and answered with
// VX_E_BUFFER. For example, a 4-byte name copied into size 4 gives its first 3 bytes and
// VX_E_BUFFER.
int copyText(const std::string &text, char *out, int size) {
  if (!out || size <= 0) return VX_E_INVALIDARG;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n == text.size() ? VX_OK : VX_E_BUFFER;
}

// Accepts only dotted IPv4 text that inet_pton parses, so a host name or an IPv6 address is
// rejected.
bool validAddress(const char *text) {
  in_addr a{};
  return text && ::inet_pton(AF_INET, text, &a) == 1;
}

// Checks only the 12-byte header: bytes 0–3 must read RIFF and bytes 8–11 WAVE. A file shorter
// than 12 bytes fails the read and is rejected.
bool isWavFile(const char *path) {
  if (!path || !*path) return false;
  std::ifstream in(path, std::ios::binary);
  char header[12] = {};
  return in.read(header, sizeof header) && std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
}

// Builds the session's graph once it is needed; a graph built before a change of coder is rebuilt.
void ensureBuilt(HandledEngine &engine, const std::shared_ptr<RtpSession> &rtp) {
  // A built session is left as it is; callers that want a new graph tear it down before calling.
  if (rtp->built) return;
  std::shared_ptr<Stream> stream = engine.streamById(rtp->streamId);
  // Nothing is built while the stream is gone or its bin does not exist yet, or when build fails;
  // a later call tries again.
  if (!stream || !stream->bin || !rtp->build(*stream)) return;
  std::vector<std::shared_ptr<RtpSession>> peers;
  int refresh, tos;
  {
    // Peers and the NAT and TOS values are read under the engine mutex, but connecting and
    // applying them happen after the mutex is released.
    std::lock_guard lock(engine.mutex_);
    for (uint64_t other : rtp->bridged) {
      auto it = engine.tables.sessions.find(other);
      if (it != engine.tables.sessions.end()) peers.push_back(it->second);
    }
    refresh = rtp->natRefresh;
    tos = rtp->tos;
  }
  // Only peers that are already built are connected, in both directions. Because bridged lists are
  // kept symmetric, a peer built later connects to this session from its own ensureBuilt.
  for (auto &p : peers)
    if (p->built) {
      rtp->connectTo(*p);
      p->connectTo(*rtp);
    }
  rtp->restartKeepAlive(refresh);
  rtp->applyTos(tos);
}

// Queued on the worker, so the caller does not wait. First every bridged peer drops its branch to
// this session, then the session is torn down and built again with its new settings, reconnecting
// to built peers. A session that was never built is left for ensureBuilt at its next start.
void rebuild(HandledEngine &engine, const std::shared_ptr<RtpSession> &rtp) {
  engine.run([&engine, rtp] {
    if (!rtp->built) return;
    {
      std::lock_guard lock(engine.mutex_);
      for (uint64_t other : rtp->bridged) {
        auto it = engine.tables.sessions.find(other);
        if (it != engine.tables.sessions.end()) it->second->disconnectFrom(rtp->id);
      }
    }
    rtp->teardown();
    ensureBuilt(engine, rtp);
  });
}

// A request of 0 takes the coder's default. Any other request is capped at kMaxPacketMs and
// rounded down to a multiple of the frame, never below one frame. With 20 ms frames, 50 gives 40,
// 10 gives 20 and 500 gives 200.
int defaultPacketMs(const Coder &coder, int packetMs) {
  if (packetMs == 0) return coder.defaultPacketMs;
  packetMs = std::min(packetMs, kMaxPacketMs);
  return std::max(coder.frameMs, packetMs / coder.frameMs * coder.frameMs);
}

}  // namespace

extern "C" {

// Each entry point wrapped in guarded turns any exception into VX_E_FAIL instead of letting it
// cross the C boundary.
int VXStreamInit(void) {
  return guarded([] { return engineInit(); });
}

int VXStreamShutdown(void) {
  return guarded([] { return engineShutdown(); });
}

int VXStreamConfigurationSet(const char *document) {
  return guarded([&] {
    if (!document) return VX_E_INVALIDARG;
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    EngineConfig config;
    // The document is parsed before the lock is taken; a parse failure leaves the current
    // configuration unchanged.
    if (!parseConfiguration(document, config)) return VX_E_INVALIDARG;
    std::lock_guard lock(engine->mutex_);
    // The configuration may change only while no stream is open. It replaces the whole engine
    // config and refreshes the device lists from it.
    if (!engine->tables.streams.empty()) return VX_E_STATE;
    engine->config = config;
    engine->devices.refresh(config);
    return VX_OK;
  });
}

// Reads the whole file and hands its text to VXStreamConfigurationSet, so the same checks apply. A
// file that cannot be opened gives VX_E_FILE.
int VXStreamConfigurationFileSet(const char *path) {
  return guarded([&] {
    if (!path) return VX_E_INVALIDARG;
    std::ifstream in(path, std::ios::binary);
    if (!in) return VX_E_FILE;
    std::stringstream text;
    text << in.rdbuf();
    return VXStreamConfigurationSet(text.str().c_str());
  });
}

int VXStreamBandwidthSet(long upload, long download) {
  return guarded([&] {
    // -1 means no limit; any other value must be positive. The limits are used by
    // VXStreamCodecAvailableGet to filter the coders it reports.
    if ((upload != -1 && upload <= 0) || (download != -1 && download <= 0)) return VX_E_INVALIDARG;
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    std::lock_guard lock(engine->mutex_);
    engine->uploadBps = upload;
    engine->downloadBps = download;
    return VX_OK;
  });
}

// Lists audio coders whose bandwidth fits under the smaller of the two limits, with at most
// capacity and VX_CODER_MAX_LIST entries.
int VXStreamCodecAvailableGet(int kind, int coderClass, int *coders, int capacity, int *count) {
  return guarded([&] {
    if (kind != VX_CODER_KIND_AUDIO || !coders || !count || capacity <= 0) return VX_E_INVALIDARG;
    if (coderClass != VX_CODER_CLASS_ALL && coderClass != VX_CODER_CLASS_INPUT) return VX_E_INVALIDARG;
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    std::vector<int> list;
    long limit;
    {
      std::lock_guard lock(engine->mutex_);
      // A negative limit counts as unlimited. For example, upload 64000 and download -1 give a
      // limit of 64000.
      limit = std::min(engine->uploadBps < 0 ? LONG_MAX : engine->uploadBps,
                       engine->downloadBps < 0 ? LONG_MAX : engine->downloadBps);
      // For the input class, a stored input list is filtered. Otherwise the whole coder table
      // except telephone-event is filtered.
      if (coderClass == VX_CODER_CLASS_INPUT && !engine->inputCoders.empty()) list = engine->inputCoders;
    }
    if (list.empty())
      for (const Coder &c : coderTable())
        if (c.id != VX_CODER_TELEPHONE_EVENT) list.push_back(c.id);
    int n = 0;
    for (int id : list) {
      const Coder *c = findCoder(id);
      // Coders over the limit or past the capacity are skipped without an error; count reports how
      // many were written.
      if (!c || c->bandwidth > limit || n >= std::min(capacity, VX_CODER_MAX_LIST)) continue;
      coders[n++] = id;
    }
    *count = n;
    return VX_OK;
  });
}

// Parses a comma-separated list of IANA names, trimming spaces and skipping empty items. Any
// unknown name, or telephone-event, rejects the whole list and keeps the previous one. Duplicates
// are kept once, in first-seen order. An empty string stores an empty list, after which the input
// class lists the whole table again.
int VXStreamCodecInputAvailableSet(const char *ianaNames) {
  return guarded([&] {
    if (!ianaNames) return VX_E_INVALIDARG;
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    std::vector<int> list;
    std::stringstream names(ianaNames);
    std::string name;
    while (std::getline(names, name, ',')) {
      name.erase(0, name.find_first_not_of(' '));
      // On an item of only spaces, the first erase already empties it; npos + 1 wraps to 0, so
      // this erase does nothing.
      name.erase(name.find_last_not_of(' ') + 1);
      if (name.empty()) continue;
      const Coder *c = findCoderByName(name);
      if (!c || c->id == VX_CODER_TELEPHONE_EVENT) return VX_E_UNSUPPORTED;
      if (std::find(list.begin(), list.end(), c->id) == list.end()) list.push_back(c->id);
    }
    // Checked after parsing, so a list with more distinct coders than VX_CODER_MAX_LIST changes
    // nothing.
    if (list.size() > VX_CODER_MAX_LIST) return VX_E_INVALIDARG;
    std::lock_guard lock(engine->mutex_);
    engine->inputCoders = list;
    return VX_OK;
  });
}

int VXStreamCodecNameGet(int coder, char *name, int size) {
  // An unknown coder answers VX_E_UNSUPPORTED before the buffer is looked at.
  const Coder *c = findCoder(coder);
  return c ? copyText(c->iana, name, size) : VX_E_UNSUPPORTED;
}

int VXStreamCodecDisplayNameGet(int coder, char *name, int size) {
  const Coder *c = findCoder(coder);
  return c ? copyText(c->display, name, size) : VX_E_UNSUPPORTED;
}

int VXStreamCodecBandwidthGet(int coder, long *bitsPerSecond) {
  const Coder *c = findCoder(coder);
  if (!bitsPerSecond) return VX_E_INVALIDARG;
  if (!c) return VX_E_UNSUPPORTED;
  *bitsPerSecond = c->bandwidth;
  return VX_OK;
}

// Builds the rtpmap value as payload type, name and clock rate, and adds the channel count only
// when it is above 1; for example, payload 0 for PCMU at 8000 Hz gives "0 PCMU/8000". The fmtp
// buffer is optional. An empty fmtp writes an empty string rather than a bare payload number.
static int sdpFormat(const Coder &c, int payloadType, const std::string &fmtp, char *rtpmap, int rtpmapSize,
                     char *fmtpOut, int fmtpSize) {
  std::string map = std::to_string(payloadType) + " " + c.iana + "/" + std::to_string(c.clockRate);
  if (c.sdpChannels > 1) map += "/" + std::to_string(c.sdpChannels);
  int r = copyText(map, rtpmap, rtpmapSize);
  // A truncated rtpmap returns here and leaves the fmtp buffer untouched.
  if (r != VX_OK) return r;
  if (!fmtpOut) return VX_OK;
  return copyText(fmtp.empty() ? std::string() : std::to_string(payloadType) + " " + fmtp, fmtpOut, fmtpSize);
}

int VXStreamCodecSdpFormatGet(int coder, int payloadType, char *rtpmap, int rtpmapSize, char *fmtp, int fmtpSize) {
  return guarded([&] {
    const Coder *c = findCoder(coder);
    if (payloadType < 0 || payloadType > kMaxPayloadType) return VX_E_INVALIDARG;
    if (!c) return VX_E_UNSUPPORTED;
    return sdpFormat(*c, payloadType, c->fmtp, rtpmap, rtpmapSize, fmtp, fmtpSize);
  });
}

int VXStreamCodecPacketSizeGet(int coder, int *defaultMs, int *frameMs) {
  const Coder *c = findCoder(coder);
  if (!defaultMs || !frameMs) return VX_E_INVALIDARG;
  if (!c) return VX_E_UNSUPPORTED;
  *defaultMs = c->defaultPacketMs;
  *frameMs = c->frameMs;
  return VX_OK;
}

// The count is read under the engine mutex, because a configuration change refreshes the device
// lists under the same lock.
int VXStreamAudioInputCountGet(int *count) {
  auto engine = currentEngine();
  if (!count) return VX_E_INVALIDARG;
  if (!engine) return VX_E_NOTINIT;
  std::lock_guard lock(engine->mutex_);
  *count = engine->devices.inputCount();
  return VX_OK;
}

int VXStreamAudioOutputCountGet(int *count) {
  auto engine = currentEngine();
  if (!count) return VX_E_INVALIDARG;
  if (!engine) return VX_E_NOTINIT;
  std::lock_guard lock(engine->mutex_);
  *count = engine->devices.outputCount();
  return VX_OK;
}

int VXStreamAudioInputNameGet(int index, char *name, int size) {
  return guarded([&] {
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    std::lock_guard lock(engine->mutex_);
    // The index is checked against the count under the same lock that reads the name, so no
    // refresh can come between the two.
    if (index < 0 || index >= engine->devices.inputCount()) return VX_E_INVALIDARG;
    return copyText(engine->devices.inputName(index), name, size);
  });
}

int VXStreamAudioOutputNameGet(int index, char *name, int size) {
  return guarded([&] {
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    std::lock_guard lock(engine->mutex_);
    if (index < 0 || index >= engine->devices.outputCount()) return VX_E_INVALIDARG;
    return copyText(engine->devices.outputName(index), name, size);
  });
}

int VXStreamAudioIdsSet(VXStream handle, int inputId, int outputId) {
  return guarded([&] {
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return missing(engine);
    bool inOn, outOn;
    {
      std::lock_guard lock(engine->mutex_);
      // A device id is either one of the two special values or an index below the current device
      // count.
      auto valid = [](int id, int count) { return id == VX_DEVICE_PREFERRED || id == VX_DEVICE_NONE || (id >= 0 && id < count); };
      if (!valid(inputId, engine->devices.inputCount()) || !valid(outputId, engine->devices.outputCount()))
        return VX_E_INVALIDARG;
      const bool inChanged = stream->inputId != inputId, outChanged = stream->outputId != outputId;
      stream->inputId = inputId;
      stream->outputId = outputId;
      // Only a changed id, on a direction that is already switched on, is applied on the worker.
      // Otherwise it is just stored for the next start.
      inOn = stream->inputOn && inChanged;
      outOn = stream->outputOn && outChanged;
    }
    if (inOn) engine->run([s = stream, inputId] { s->applyInput(true, inputId); });
    if (outOn) engine->run([s = stream, outputId] { s->applyOutput(true, outputId); });
    return VX_OK;
  });
}

int VXStreamModulesSet(VXStream handle, unsigned bits) {
  return guarded([&] {
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return missing(engine);
    // Only the five low bits are accepted.
    if (bits & ~0x1Fu) return VX_E_INVALIDARG;
    bool inOn, changed;
    int inputId;
    {
      std::lock_guard lock(engine->mutex_);
      constexpr unsigned kVoice = VX_MODULE_AEC | VX_MODULE_AGC | VX_MODULE_NR | VX_MODULE_VAD;
      // A change only to bits other than AEC, AGC, NR and VAD is stored but not applied to the
      // running graph.
      changed = (stream->modules & kVoice) != (bits & kVoice);
      stream->modules = bits;
      inOn = stream->inputOn;
      inputId = stream->inputId;
    }
    // The echo probe first: a voice processor looks for it when it starts.
    if (changed)
      engine->run([s = stream, inOn, inputId] {
        s->applyEchoProbe();
        // The input is restarted only when it is on, so that its processors take up the new bits.
        if (inOn) s->applyInput(true, inputId);
      });
    return VX_OK;
  });
}

// The stream enters the table and its handle is returned before its graph exists. Building is
// queued on the worker, and a failed build tears the graph down while the handle stays valid. Ids
// start at kFirstHandleId, so a returned handle is never null. The application name is not used.
VXStream VXStreamOpen(const char *applicationName, VXStreamCallback callback, void *user) {
  return guardedHandle<VXStream>([&]() -> VXStream {
    auto engine = currentEngine();
    if (!engine || !callback) return nullptr;
    auto stream = std::make_shared<Stream>(*engine, engine->tables.newId());
    stream->callback = callback;
    stream->user = user;
    (void)applicationName;
    {
      std::lock_guard lock(engine->mutex_);
      engine->tables.streams[stream->id] = stream;
    }
    // The graph is built on the worker, off the caller's path; what the caller asks next queues behind it.
    engine->run([stream] {
      if (!stream->build()) stream->teardown();
    });
    return handleOf<VXStream>(stream->id);
  });
}

int VXStreamClose(VXStream handle) {
  return guarded([&] {
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return missing(engine);
    // closeStream sets the closed flag first, so a second close racing this one returns at once.
    closeStream(*engine, stream);
    return VX_OK;
  });
}

static int switchInput(VXStream handle, bool on) {
  return guarded([&] {
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return missing(engine);
    int device;
    {
      std::lock_guard lock(engine->mutex_);
      // A request that matches the current state returns without queueing work. The device id is
      // read under the same lock that records the new state.
      if (stream->inputOn == on) return VX_OK;
      stream->inputOn = on;
      device = stream->inputId;
    }
    engine->run([s = stream, on, device] { s->applyInput(on, device); });
    return VX_OK;
  });
}

static int switchOutput(VXStream handle, bool on) {
  return guarded([&] {
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return missing(engine);
    int device;
    {
      std::lock_guard lock(engine->mutex_);
      if (stream->outputOn == on) return VX_OK;
      stream->outputOn = on;
      device = stream->outputId;
    }
    // Stopping waits, so a file output is complete when the call returns.
    auto task = [s = stream, on, device] { s->applyOutput(on, device); };
    // Starting is queued, and the call returns at once.
    if (on) engine->run(task);
    else engine->runSync(task);
    return VX_OK;
  });
}

int VXStreamInputStart(VXStream stream) { return switchInput(stream, true); }
int VXStreamInputStop(VXStream stream) { return switchInput(stream, false); }
int VXStreamOutputStart(VXStream stream) { return switchOutput(stream, true); }
int VXStreamOutputStop(VXStream stream) { return switchOutput(stream, false); }

// Changes a level or mute of the stream; a changed level is reported with event 3.
static int setLevel(VXStream handle, bool output, const unsigned *level, const int *mute) {
  return guarded([&] {
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return missing(engine);
    // Levels run from 0 to kLevelMax. Level and mute are independent, and either may be absent.
    if (level && *level > kLevelMax) return VX_E_INVALIDARG;
    unsigned inLevel, outLevel;
    bool inMute, outMute, changed = false;
    {
      std::lock_guard lock(engine->mutex_);
      unsigned &l = output ? stream->outputLevel : stream->inputLevel;
      bool &m = output ? stream->outputMute : stream->inputMute;
      if (level) {
        changed = l != *level;
        l = *level;
      }
      // Any nonzero mute value mutes.
      if (mute) m = *mute != 0;
      inLevel = stream->inputLevel;
      outLevel = stream->outputLevel;
      inMute = stream->inputMute;
      outMute = stream->outputMute;
    }
    // All four values are taken together under the lock and applied as one task, so each queued
    // task carries a consistent set.
    engine->run([s = stream, inLevel, inMute, outLevel, outMute] { s->applyLevels(inLevel, inMute, outLevel, outMute); });
    // The event is posted only when the level actually changed. The first value is 1 for output
    // and 0 for input, and the second is the new level. Setting output to 30000 over 20000 posts
    // (1, 30000); setting 30000 again posts nothing.
    if (changed) engine->postEvent(stream->id, VX_EVENT_LEVEL, output ? 1 : 0, static_cast<long>(*level));
    return VX_OK;
  });
}

int VXStreamInputMuteSet(VXStream stream, int mute) { return setLevel(stream, false, nullptr, &mute); }
int VXStreamOutputMuteSet(VXStream stream, int mute) { return setLevel(stream, true, nullptr, &mute); }
int VXStreamInputLevelSet(VXStream stream, unsigned level) { return setLevel(stream, false, &level, nullptr); }
int VXStreamOutputLevelSet(VXStream stream, unsigned level) { return setLevel(stream, true, &level, nullptr); }

static int getLevel(VXStream handle, bool output, unsigned *level) {
  auto [engine, stream] = lookupStream(handle);
  if (!level) return VX_E_INVALIDARG;
  if (!stream) return missing(engine);
  std::lock_guard lock(engine->mutex_);
  *level = output ? stream->outputLevel : stream->inputLevel;
  return VX_OK;
}

int VXStreamInputLevelGet(VXStream stream, unsigned *level) { return getLevel(stream, false, level); }
int VXStreamOutputLevelGet(VXStream stream, unsigned *level) { return getLevel(stream, true, level); }

VXStreamRtp VXStreamRtpOpen(VXStream handle, int portMin, int portMax, const char *localAddress, int transport,
                            int sharingAllowed) {
  return guardedHandle<VXStreamRtp>([&]() -> VXStreamRtp {
    auto [engine, stream] = lookupStream(handle);
    if (!stream || transport != 0) return nullptr;
    std::string address = localAddress ? localAddress : "";
    if (address == "0.0.0.0") address.clear();
    (void)sharingAllowed;  // every session binds its own pair; nothing is shared
    BoundPair pair;
    if (bindPortPair(address, portMin, portMax, pair) != VX_OK) return nullptr;
    auto rtp = std::make_shared<RtpSession>(*engine, engine->tables, engine->tables.newId(), stream->id);
    rtp->localAddress = address.empty() ? "0.0.0.0" : address;
    rtp->localPort = pair.port;
    rtp->rtpSocket = g_socket_new_from_fd(pair.rtpFd, nullptr);
    rtp->rtcpSocket = g_socket_new_from_fd(pair.rtcpFd, nullptr);
    if (!rtp->rtpSocket || !rtp->rtcpSocket) {
      if (!rtp->rtpSocket) ::close(pair.rtpFd);
      if (!rtp->rtcpSocket) ::close(pair.rtcpFd);
      return nullptr;
    }
    // Static payload types 0, 8 and 9 are known for input from the start; later input payload
    // calls add to this map.
    rtp->inputPayloads = {{0, VX_CODER_PCMU}, {8, VX_CODER_PCMA}, {9, VX_CODER_G722}};
    std::lock_guard lock(engine->mutex_);
    // A stream that closed in the meantime gets no session, since closeStream has already
    // collected the sessions it tears down.
    if (stream->closed) return nullptr;
    // The session takes the stream's current NAT settings; later NAT calls update every session
    // listed on the stream.
    rtp->natAddress = stream->natAddress;
    rtp->natRefresh = stream->natRefresh;
    engine->tables.sessions[rtp->id] = rtp;
    stream->sessionIds.push_back(rtp->id);
    return handleOf<VXStreamRtp>(rtp->id);
  });
}

// Removes the session from the tables, from its stream's list and from each peer's bridged list
// under the lock. It then waits on the worker while the peers drop their branches to it and it is
// torn down. The sockets close last, once the graph no longer uses them.
int VXStreamRtpClose(VXStreamRtp handle) {
  return guarded([&] {
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    std::vector<std::shared_ptr<RtpSession>> peers;
    {
      std::lock_guard lock(engine->mutex_);
      engine->tables.sessions.erase(rtp->id);
      if (auto stream = engine->tables.streams.find(rtp->streamId); stream != engine->tables.streams.end())
        std::erase(stream->second->sessionIds, rtp->id);
      for (uint64_t other : rtp->bridged) {
        auto it = engine->tables.sessions.find(other);
        if (it != engine->tables.sessions.end()) {
          std::erase(it->second->bridged, rtp->id);
          peers.push_back(it->second);
        }
      }
    }
    engine->runSync([&] {
      for (auto &p : peers) p->disconnectFrom(rtp->id);
      rtp->teardown();
    });
    rtp->closeSockets();
    return VX_OK;
  });
}

// Shared body of the simple getters: look the handle up, answer missing when it is not found, then
// run body under the engine mutex. The first argument is not used in the expansion.
#define VX_RTP_GET(call, body)                  \
  return guarded([&] {                          \
    auto [engine, rtp] = lookupRtp(handle);     \
    if (!rtp) return missing(engine);           \
    std::lock_guard lock(engine->mutex_);       \
    body                                        \
  })

int VXStreamRtpLocalPortGet(VXStreamRtp handle, int *port) {
  if (!port) return VX_E_INVALIDARG;
  VX_RTP_GET(LocalPort, *port = rtp->localPort; return VX_OK;);
}

int VXStreamRtpTransmitPortGet(VXStreamRtp handle, int *port) {
  if (!port) return VX_E_INVALIDARG;
  VX_RTP_GET(TransmitPort, *port = rtp->localPort; return VX_OK;);  // RTP leaves from the port it arrives on
}

int VXStreamRtpPublicPortGet(VXStreamRtp handle, int *port) {
  if (!port) return VX_E_INVALIDARG;
  // The public port reported is the local port.
  VX_RTP_GET(PublicPort, *port = rtp->localPort; return VX_OK;);
}

int VXStreamRtpLocalAddressGet(VXStreamRtp handle, char *address, int size) {
  VX_RTP_GET(LocalAddress, return copyText(rtp->localAddress, address, size););
}

int VXStreamRtpPublicAddressGet(VXStreamRtp handle, char *address, int size) {
  // Falls back to the local address while no NAT address is set.
  VX_RTP_GET(PublicAddress, return copyText(rtp->natAddress.empty() ? rtp->localAddress : rtp->natAddress, address,
                                            size););
}

// Validates the address and port, changes the peers under the session's peer mutex, then queues
// applyPeers. For RTP, a new signalled address also moves RTCP to the next port, so port 4000
// gives RTCP on 4001. Port 65535 leaves RTCP as it was.
static int setPeer(VXStreamRtp handle, const char *address, int port, bool rtcp) {
  return guarded([&] {
    if (!validAddress(address) || port < 1 || port > 65535) return VX_E_INVALIDARG;
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    {
      std::lock_guard lock(rtp->peerMutex);
      if (rtcp) {
        // An explicit RTCP address replaces both the current and the signalled RTCP peer and
        // clears latching.
        rtp->rtcpPeer = rtp->rtcpSignalled = {address, port};
        rtp->rtcpLatched = false;
      } else if (!(rtp->sources.signalled() == Peer{address, port})) {
        // A new address from signalling: a NATed peer's real address may be learned again, RTCP
        // beside RTP. The same address again (a session refreshed) keeps what was learned.
        rtp->rtpPeer = {address, port};
        rtp->sources.expect(rtp->rtpPeer);
        if (port < 65535) rtp->rtcpPeer = rtp->rtcpSignalled = {address, port + 1};
        rtp->rtcpLatched = false;
      }
    }
    engine->run([rtp = rtp] { rtp->applyPeers(); });
    return VX_OK;
  });
}

// The port is written even when the address does not fit the buffer.
static int getPeer(VXStreamRtp handle, char *address, int size, int *port, bool rtcp) {
  return guarded([&] {
    if (!port) return VX_E_INVALIDARG;
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    std::lock_guard lock(rtp->peerMutex);
    const Peer &peer = rtcp ? rtp->rtcpPeer : rtp->rtpPeer;
    *port = peer.port;
    return copyText(peer.address, address, size);
  });
}

int VXStreamRtpRemoteSet(VXStreamRtp rtp, const char *address, int port) { return setPeer(rtp, address, port, false); }
int VXStreamRtpRemoteGet(VXStreamRtp rtp, char *address, int size, int *port) {
  return getPeer(rtp, address, size, port, false);
}
int VXStreamRtpRtcpRemoteSet(VXStreamRtp rtp, const char *address, int port) {
  return setPeer(rtp, address, port, true);
}
int VXStreamRtpRtcpRemoteGet(VXStreamRtp rtp, char *address, int size, int *port) {
  return getPeer(rtp, address, size, port, true);
}

int VXStreamRtpTosSet(VXStreamRtp handle, int tos) {
  return guarded([&] {
    if (tos < 0 || tos > 255) return VX_E_INVALIDARG;
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    {
      std::lock_guard lock(engine->mutex_);
      // Stored under the engine mutex so that a later build applies it again, since ensureBuilt
      // reads tos; it is also applied at once on the calling thread.
      rtp->tos = tos;
    }
    rtp->applyTos(tos);
    return VX_OK;
  });
}

// A packetMs of 0 takes the coder's default.
int VXStreamRtpFormatSet(VXStreamRtp handle, int coder, int packetMs) {
  return guarded([&] {
    const Coder *c = findCoder(coder);
    if (packetMs < 0) return VX_E_INVALIDARG;
    if (!c || coder == VX_CODER_TELEPHONE_EVENT) return VX_E_UNSUPPORTED;
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    {
      std::lock_guard lock(engine->mutex_);
      const int ms = defaultPacketMs(*c, packetMs);
      // The same coder and packet length again returns without a rebuild.
      if (rtp->coder == coder && rtp->packetMs == ms) return VX_OK;
      if (rtp->coder != coder) {
        // A change of coder also sets the output payload type to the coder's number and restores
        // its default fmtp.
        rtp->payloadType = coder;
        rtp->fmtp = c->fmtp;
      }
      rtp->coder = coder;
      rtp->packetMs = ms;
    }
    rebuild(*engine, rtp);
    return VX_OK;
  });
}

int VXStreamRtpFormatGet(VXStreamRtp handle, int *coder, int *packetMs) {
  if (!coder || !packetMs) return VX_E_INVALIDARG;
  VX_RTP_GET(Format, *coder = rtp->coder; *packetMs = rtp->packetMs; return VX_OK;);
}

// Sets coder, payload type and fmtp together and always rebuilds. A null fmtp uses the coder's
// default. The payload type is also recorded for input, so received packets with it are read as
// this coder.
int VXStreamRtpPayloadSet(VXStreamRtp handle, int coder, int payloadType, const char *fmtp) {
  return guarded([&] {
    const Coder *c = findCoder(coder);
    if (payloadType < 0 || payloadType > kMaxPayloadType) return VX_E_INVALIDARG;
    if (!c || coder == VX_CODER_TELEPHONE_EVENT) return VX_E_UNSUPPORTED;
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    {
      std::lock_guard lock(engine->mutex_);
      // Only a new coder resets the packet length to its default; the same coder keeps the length
      // set earlier.
      if (rtp->coder != coder) rtp->packetMs = c->defaultPacketMs;
      rtp->coder = coder;
      rtp->payloadType = payloadType;
      rtp->fmtp = fmtp ? fmtp : c->fmtp;
      rtp->inputPayloads[payloadType] = coder;
    }
    rebuild(*engine, rtp);
    return VX_OK;
  });
}

int VXStreamRtpPayloadGet(VXStreamRtp handle, char *name, int size, int *payloadType) {
  if (!payloadType) return VX_E_INVALIDARG;
  VX_RTP_GET(Payload, *payloadType = rtp->payloadType; return copyText(findCoder(rtp->coder)->iana, name, size););
}

// Only maps a received payload type; there is no rebuild. The engine mutex guards inputPayloads
// and peerMutex guards ptMap, taken in that order.
int VXStreamRtpInputPayloadSet(VXStreamRtp handle, int coder, int payloadType) {
  return guarded([&] {
    const Coder *c = findCoder(coder);
    if (payloadType < 0 || payloadType > kMaxPayloadType) return VX_E_INVALIDARG;
    if (!c) return VX_E_UNSUPPORTED;
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    std::lock_guard lock(engine->mutex_);
    rtp->inputPayloads[payloadType] = coder;
    std::lock_guard peers(rtp->peerMutex);
    rtp->ptMap[payloadType] = coder;  // the jitter buffer asks for unknown payloads as they come
    return VX_OK;
  });
}

int VXStreamRtpSdpFormatGet(VXStreamRtp handle, char *rtpmap, int rtpmapSize, char *fmtp, int fmtpSize) {
  VX_RTP_GET(SdpFormat,
             return sdpFormat(*findCoder(rtp->coder), rtp->payloadType, rtp->fmtp, rtpmap, rtpmapSize, fmtp, fmtpSize););
}

// Resolves a payload type by trying the output payload first, then either telephone-event payload,
// then the input map. With events on 101, 101 names telephone-event, and 0 names PCMU from the
// initial map unless the output uses 0.
int VXStreamRtpCoderNameGet(VXStreamRtp handle, int payloadType, char *name, int size) {
  if (payloadType < 0 || payloadType > kMaxPayloadType) return VX_E_INVALIDARG;
  VX_RTP_GET(CoderName, {
    const Coder *c = nullptr;
    if (payloadType == rtp->payloadType) c = findCoder(rtp->coder);
    else if (payloadType == rtp->eventOutPt || payloadType == rtp->eventInPt) c = findCoder(VX_CODER_TELEPHONE_EVENT);
    else if (auto it = rtp->inputPayloads.find(payloadType); it != rtp->inputPayloads.end()) c = findCoder(it->second);
    return c ? copyText(c->iana, name, size) : VX_E_UNSUPPORTED;
  });
}

int VXStreamRtpTelephoneEventSet(VXStreamRtp handle, int inputPayloadType, int outputPayloadType) {
  return guarded([&] {
    // -1 is accepted as well as 0 to kMaxPayloadType for each direction.
    for (int pt : {inputPayloadType, outputPayloadType})
      if (pt < -1 || pt > kMaxPayloadType) return VX_E_INVALIDARG;
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    {
      std::lock_guard lock(engine->mutex_);
      // An unchanged pair returns without a rebuild.
      if (rtp->eventInPt == inputPayloadType && rtp->eventOutPt == outputPayloadType) return VX_OK;
      rtp->eventInPt = inputPayloadType;
      rtp->eventOutPt = outputPayloadType;
    }
    rebuild(*engine, rtp);
    return VX_OK;
  });
}

int VXStreamRtpTelephoneEventGet(VXStreamRtp handle, int *inputPayloadType, int *outputPayloadType) {
  if (!inputPayloadType || !outputPayloadType) return VX_E_INVALIDARG;
  VX_RTP_GET(TelephoneEvent, *inputPayloadType = rtp->eventInPt; *outputPayloadType = rtp->eventOutPt;
             return VX_OK;);
}

// The suite is checked first, then the keys, then whether SRTP is available. VX_SRTP_NONE needs no
// keys.
int VXStreamRtpSrtpSet(VXStreamRtp handle, int suite, const unsigned char *sendKey, const unsigned char *receiveKey) {
  return guarded([&] {
    if (!Srtp::validSuite(suite)) return VX_E_UNSUPPORTED;
    if (suite != VX_SRTP_NONE && (!sendKey || !receiveKey)) return VX_E_INVALIDARG;
    if (suite != VX_SRTP_NONE && !Srtp::available()) return VX_E_UNSUPPORTED;
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    SrtpKeys keys;
    keys.suite = suite;
    if (suite != VX_SRTP_NONE) {
      // Fixed-length copies: the caller's buffers must hold at least the sizes of the send and
      // receive key arrays.
      std::copy_n(sendKey, keys.send.size(), keys.send.begin());
      std::copy_n(receiveKey, keys.receive.size(), keys.receive.begin());
    }
    {
      std::lock_guard lock(engine->mutex_);
      // Keys equal to the current ones skip the rebuild.
      if (rtp->srtpKeys == keys) return VX_OK;
      rtp->srtpKeys = keys;
    }
    rebuild(*engine, rtp);
    return VX_OK;
  });
}

int VXStreamRtpSrtpGet(VXStreamRtp handle, int *suite) {
  if (!suite) return VX_E_INVALIDARG;
  VX_RTP_GET(SrtpGet, *suite = rtp->srtpKeys.suite; return VX_OK;);
}

int VXStreamRtpSrtpDroppedGet(VXStreamRtp handle, unsigned long *packets) {
  if (!packets) return VX_E_INVALIDARG;
  VX_RTP_GET(SrtpDropped, *packets = rtp->srtp.dropped(); return VX_OK;);
}

static int switchRtp(VXStreamRtp handle, bool receive, bool on) {
  return guarded([&] {
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    (receive ? rtp->receiving : rtp->sending).store(on);
    if (on) engine->run([e = engine, rtp = rtp] { ensureBuilt(*e, rtp); });
    return VX_OK;
  });
}

int VXStreamRtpReceiveStart(VXStreamRtp rtp) { return switchRtp(rtp, true, true); }
int VXStreamRtpReceiveStop(VXStreamRtp rtp) { return switchRtp(rtp, true, false); }
int VXStreamRtpSendStart(VXStreamRtp rtp) { return switchRtp(rtp, false, true); }
int VXStreamRtpSendStop(VXStreamRtp rtp) { return switchRtp(rtp, false, false); }

int VXStreamRtpConnectTo(VXStreamRtp handle, VXStreamRtp otherHandle, int connect) {
  return guarded([&] {
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    // A null or stale other handle is answered with VX_E_HANDLE, even while the engine runs.
    auto other = find(*engine, engine->tables.sessions, idOf(otherHandle));
    if (!other) return VX_E_HANDLE;
    // Both sessions must differ and belong to the same stream.
    if (other == rtp || other->streamId != rtp->streamId) return VX_E_INVALIDARG;
    {
      std::lock_guard lock(engine->mutex_);
      // Erasing before adding keeps one symmetric entry each, so connecting twice does not
      // duplicate it.
      std::erase(rtp->bridged, other->id);
      std::erase(other->bridged, rtp->id);
      if (connect) {
        rtp->bridged.push_back(other->id);
        other->bridged.push_back(rtp->id);
      }
    }
    engine->run([e = engine, a = rtp, b = other, connect] {
      if (connect) {
        // Both sessions are built before they are joined, so a bridge works even if neither has
        // started yet.
        ensureBuilt(*e, a);
        ensureBuilt(*e, b);
        a->connectTo(*b);
        b->connectTo(*a);
      } else {
        a->disconnectFrom(b->id);
        b->disconnectFrom(a->id);
      }
    });
    return VX_OK;
  });
}

int VXStreamAudioInputSet(VXStreamRtp handle, int enable) {
  return guarded([&] {
    auto [engine, rtp] = lookupRtp(handle);
    if (!rtp) return missing(engine);
    {
      std::lock_guard lock(engine->mutex_);
      // Any nonzero enable counts as on. The flag is stored under the lock, then applied on the
      // worker.
      rtp->micRouted = enable != 0;
    }
    engine->run([rtp = rtp, enable] { rtp->applyMicRouting(enable != 0); });
    return VX_OK;
  });
}

// A null or empty path forgets the kind's file. Otherwise the file must pass the WAV check and
// decode before its path is kept. The samples decoded here are dropped; each generator start
// decodes the file again.
int VXStreamGeneratorFileDefine(int kind, const char *path) {
  return guarded([&] {
    if (!findTone(kind)) return VX_E_UNSUPPORTED;
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    if (!path || !*path) {
      std::lock_guard lock(engine->mutex_);
      engine->toneFiles.erase(kind);
      return VX_OK;
    }
    std::vector<int16_t> samples;
    if (!isWavFile(path) || !decodeSoundFile(path, samples)) return VX_E_FILE;
    std::lock_guard lock(engine->mutex_);
    engine->toneFiles[kind] = path;
    return VX_OK;
  });
}

VXStreamGenerator VXStreamGeneratorStart(VXStream handle, int kind, int durationMs, int gain, int augmenting,
                                         int toDevice, int toRtp, VXStreamRtp target) {
  return guardedHandle<VXStreamGenerator>([&]() -> VXStreamGenerator {
    const Tone *tone = findTone(kind);
    // A durationMs of 0 is allowed and plays until stopped. At least one destination is required.
    if (!tone || durationMs < 0 || (!toDevice && !toRtp)) return nullptr;
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return nullptr;
    auto g = std::make_shared<Generator>();
    g->id = engine->tables.newId();
    g->streamId = stream->id;
    g->kind = kind;
    g->durationMs = durationMs;  // 0: until stopped
    // Amplitude follows 10^(dB/20), and with tenths of dB that is /200. Gain 60 gives 0.5 × 10^0.3
    // ≈ 1.0, and gain -60 gives about 0.25.
    g->amplitude = kToneAmplitude * std::pow(10.0, std::clamp(gain, -kMaxGain, kMaxGain) / 200.0);
    g->toDevice = toDevice != 0;
    g->toRtp = toRtp != 0;
    g->tone = tone;
    (void)augmenting;  // every signal but DTMF is mixed with what plays
    std::string file;
    {
      std::lock_guard lock(engine->mutex_);
      if (target) {
        auto it = engine->tables.sessions.find(idOf(target));
        // A target session must exist and belong to the same stream; otherwise no generator is
        // made.
        if (it == engine->tables.sessions.end() || it->second->streamId != stream->id) return nullptr;
        g->target = it->second->id;
      }
      if (auto it = engine->toneFiles.find(kind); it != engine->toneFiles.end()) file = it->second;
      // The generator enters the table before the decode and the worker start, so a stop in
      // between is seen by the worker task.
      engine->tables.generators[g->id] = g;
    }
    // A file that fails to decode now withdraws the entry before any worker task exists.
    if (!file.empty() && !decodeSoundFile(file, g->samples)) {
      std::lock_guard lock(engine->mutex_);
      engine->tables.generators.erase(g->id);
      return nullptr;
    }
    engine->run([e = engine, s = stream, g] {
      // A stop between the call and this task has already removed the entry, so nothing starts.
      std::shared_ptr<Generator> still = find(*e, e->tables.generators, g->id);
      if (still && !startGenerator(*e, e->tables, *s, g)) {
        {
          std::lock_guard lock(e->mutex_);
          e->tables.generators.erase(g->id);
        }
        // A failed start is reported as an end with value 1. The handle was already returned, so
        // the owner learns of the failure only through this event.
        e->postEvent(s->id, VX_EVENT_GENERATOR_END, static_cast<uintptr_t>(g->id), 1);
      }
    });
    return handleOf<VXStreamGenerator>(g->id);
  });
}

// Removes the entry first, so a pending worker start finds it gone. Stopping waits on the worker
// while the stream still exists; the end event is posted even when the stream does not exist.
int VXStreamGeneratorStop(VXStreamGenerator handle) {
  return guarded([&] {
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    std::shared_ptr<Generator> g;
    {
      std::lock_guard lock(engine->mutex_);
      auto it = engine->tables.generators.find(idOf(handle));
      if (it == engine->tables.generators.end()) return VX_E_HANDLE;
      g = it->second;
      engine->tables.generators.erase(it);
    }
    auto stream = engine->streamById(g->streamId);
    if (stream) engine->runSync([&] { stopGenerator(*engine, engine->tables, *stream, g, 0); });
    // The owner hears of a stop as of any other end: its bookkeeping follows one path.
    engine->postEvent(g->streamId, VX_EVENT_GENERATOR_END, static_cast<uintptr_t>(g->id), 0);
    return VX_OK;
  });
}

VXStreamPlayer VXStreamPlayerStart(VXStream handle, const char *path, int toDevice, int toRtp) {
  return guardedHandle<VXStreamPlayer>([&]() -> VXStreamPlayer {
    // A null or non-WAV path fails here, as does a player with no destination.
    if (!isWavFile(path) || (!toDevice && !toRtp)) return nullptr;
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return nullptr;
    auto p = std::make_shared<Player>();
    p->id = engine->tables.newId();
    p->streamId = stream->id;
    p->path = path;
    p->toDevice = toDevice != 0;
    p->toRtp = toRtp != 0;
    {
      std::lock_guard lock(engine->mutex_);
      engine->tables.players[p->id] = p;
    }
    engine->run([e = engine, s = stream, p] {
      // The same table check as for generators: a stop before this task runs prevents the start,
      // and a failed start posts an end with value 1.
      if (find(*e, e->tables.players, p->id) && !startPlayer(*e, e->tables, *s, p)) {
        {
          std::lock_guard lock(e->mutex_);
          e->tables.players.erase(p->id);
        }
        e->postEvent(s->id, VX_EVENT_PLAYER_END, static_cast<uintptr_t>(p->id), 1);
      }
    });
    return handleOf<VXStreamPlayer>(p->id);
  });
}

int VXStreamPlayerPause(VXStreamPlayer handle, int pause) {
  return guarded([&] {
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    auto p = find(*engine, engine->tables.players, idOf(handle));
    if (!p) return VX_E_HANDLE;
    // Queued, so the call returns before the pause takes effect.
    engine->run([e = engine, p, pause] { pausePlayer(*e, *p, pause != 0); });
    return VX_OK;
  });
}

int VXStreamPlayerStop(VXStreamPlayer handle) {
  return guarded([&] {
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    std::shared_ptr<Player> p;
    {
      std::lock_guard lock(engine->mutex_);
      auto it = engine->tables.players.find(idOf(handle));
      if (it == engine->tables.players.end()) return VX_E_HANDLE;
      p = it->second;
      // Unlike a generator stop, this posts no end event.
      engine->tables.players.erase(it);
    }
    auto stream = engine->streamById(p->streamId);
    if (stream) engine->runSync([&] { stopPlayer(*stream, *p); });
    return VX_OK;
  });
}

// Unlike players and generators, the recorder starts synchronously on the worker and enters the
// table only on success, so a returned handle names a started recorder. Opening the path for
// writing first truncates any existing file.
VXStreamRecorder VXStreamRecorderStart(VXStream handle, const char *path, int format) {
  return guardedHandle<VXStreamRecorder>([&]() -> VXStreamRecorder {
    if (!path || !*path || format < 0 || format >= kRecorderFormats) return nullptr;
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return nullptr;
    if (FILE *f = std::fopen(path, "wb")) std::fclose(f);  // a path we cannot write fails here, not later
    else return nullptr;
    auto r = std::make_shared<Recorder>();
    r->id = engine->tables.newId();
    r->streamId = stream->id;
    r->path = path;
    r->format = format;
    bool ok = false;
    engine->runSync([&] { ok = startRecorder(*stream, *r); });
    if (!ok) return nullptr;
    std::lock_guard lock(engine->mutex_);
    engine->tables.recorders[r->id] = r;
    return handleOf<VXStreamRecorder>(r->id);
  });
}

int VXStreamRecorderPause(VXStreamRecorder handle, int pause) {
  return guarded([&] {
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    auto r = find(*engine, engine->tables.recorders, idOf(handle));
    if (!r) return VX_E_HANDLE;
    engine->run([r, pause] {
      // Pausing makes the valve drop buffers; a recorder without a valve ignores the call.
      if (r->valve) g_object_set(r->valve, "drop", pause != 0, nullptr);
    });
    return VX_OK;
  });
}

int VXStreamRecorderStop(VXStreamRecorder handle) {
  return guarded([&] {
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    std::shared_ptr<Recorder> r;
    {
      std::lock_guard lock(engine->mutex_);
      auto it = engine->tables.recorders.find(idOf(handle));
      if (it == engine->tables.recorders.end()) return VX_E_HANDLE;
      r = it->second;
      engine->tables.recorders.erase(it);
    }
    // Waits, so the file is finished when the call returns.
    engine->runSync([&] { stopRecorder(*r); });
    return VX_OK;
  });
}

int VXStreamRecorderFormatCountGet(int *count) {
  if (!count) return VX_E_INVALIDARG;
  *count = kRecorderFormats;
  return VX_OK;
}

int VXStreamRecorderFormatNameGet(int format, char *name, int size) {
  if (format < 0 || format >= kRecorderFormats) return VX_E_INVALIDARG;
  return copyText(kRecorderFormatNames[format], name, size);
}

VXStreamMonitor VXStreamMonitorStart(VXStream handle, int kind, int output, int param) {
  return guardedHandle<VXStreamMonitor>([&]() -> VXStreamMonitor {
    // kind must be silence or meter, output must be 0 or 1, and param must be positive.
    if ((kind != VX_MONITOR_SILENCE && kind != VX_MONITOR_METER) || param <= 0 || (output != 0 && output != 1))
      return nullptr;
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return nullptr;
    auto m = std::make_shared<Monitor>();
    m->id = engine->tables.newId();
    m->streamId = stream->id;
    m->kind = kind;
    m->output = output;
    m->param = param;
    {
      std::lock_guard lock(engine->mutex_);
      engine->tables.monitors[m->id] = m;
      stream->monitorIds.push_back(m->id);
    }
    // The stream's meters are updated on the worker to take in the new monitor.
    engine->run([s = stream] { s->updateMeters(); });
    return handleOf<VXStreamMonitor>(m->id);
  });
}

int VXStreamMonitorStop(VXStreamMonitor handle) {
  return guarded([&] {
    auto engine = currentEngine();
    if (!engine) return VX_E_NOTINIT;
    std::shared_ptr<Stream> stream;
    {
      std::lock_guard lock(engine->mutex_);
      auto it = engine->tables.monitors.find(idOf(handle));
      if (it == engine->tables.monitors.end()) return VX_E_HANDLE;
      auto s = engine->tables.streams.find(it->second->streamId);
      // A monitor whose stream is already gone is still removed from the table.
      if (s != engine->tables.streams.end()) {
        stream = s->second;
        std::erase(stream->monitorIds, it->first);
      }
      engine->tables.monitors.erase(it);
    }
    if (stream) engine->run([stream] { stream->updateMeters(); });
    return VX_OK;
  });
}

// Stores the public address and refresh on the stream, for sessions opened later, and on every
// session already open. A refresh of 0 is allowed.
int VXStreamNatEnable(VXStream handle, const char *publicAddress, int refreshSeconds) {
  return guarded([&] {
    if (!validAddress(publicAddress) || refreshSeconds < 0) return VX_E_INVALIDARG;
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return missing(engine);
    std::vector<std::shared_ptr<RtpSession>> sessions;
    {
      std::lock_guard lock(engine->mutex_);
      stream->natAddress = publicAddress;
      stream->natRefresh = refreshSeconds;
      for (uint64_t sid : stream->sessionIds)
        if (auto it = engine->tables.sessions.find(sid); it != engine->tables.sessions.end()) {
          it->second->natAddress = publicAddress;
          it->second->natRefresh = refreshSeconds;
          sessions.push_back(it->second);
        }
    }
    engine->run([sessions, refreshSeconds] {
      for (auto &s : sessions)
        if (s->built) s->restartKeepAlive(refreshSeconds);
    });
    return VX_OK;
  });
}

int VXStreamNatDisable(VXStream handle) {
  return guarded([&] {
    auto [engine, stream] = lookupStream(handle);
    if (!stream) return missing(engine);
    std::vector<std::shared_ptr<RtpSession>> sessions;
    {
      std::lock_guard lock(engine->mutex_);
      stream->natAddress.clear();
      stream->natRefresh = 0;
      for (uint64_t sid : stream->sessionIds)
        if (auto it = engine->tables.sessions.find(sid); it != engine->tables.sessions.end()) {
          it->second->natAddress.clear();
          it->second->natRefresh = 0;
          sessions.push_back(it->second);
        }
    }
    engine->run([sessions] {
      // Unlike NAT enable, keep-alive is restarted with 0 on every session, built or not.
      for (auto &s : sessions) s->restartKeepAlive(0);
    });
    return VX_OK;
  });
}

}  // extern "C"
