#include "mediaengine/engine/Stream.hpp"

#include <cmath>
#include <future>

#include "mediaengine/engine/SendPacer.hpp"

namespace vx::media {
namespace {

double volumeOf(unsigned level) { return static_cast<double>(level) / kLevelMax; }

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool seenWithin(const std::atomic<int64_t> &seen, int ms) {
  return steadyNs() - seen.load(std::memory_order_relaxed) < static_cast<int64_t>(ms) * 1'000'000;
}

// How long audio noted at steady-clock time `seen` (ns, 0 for never) has been missing, past its last
// buffer: at most as long as a stall goes unnoticed.
GstClockTimeDiff missedSince(int64_t seen) {
  if (seen == 0) return 0;
  const int64_t missed = steadyNs() - seen - static_cast<int64_t>(kMixerPeriodMs) * 1'000'000;
  return std::clamp<int64_t>(missed, 0, static_cast<int64_t>(kMicStallMs + kMicWatchMs) * 1'000'000);
}

// A clocked input of the microphone chain releases its audio when its packet is due to leave (see
// paceSending): the sessions' pacers need not wait a second time in the same thread. Inputs taking
// each other's place (silence and a file) keep one time line.
constexpr int kReleaseDueMs = kMixerPeriodMs + kSendPaceMarginMs;
void releaseWhenDue(GstElement *clockSync) {
  if (clockSync) g_object_set(clockSync, "ts-offset", static_cast<gint64>(kReleaseDueMs) * GST_MSECOND, nullptr);
}

// Notes in `seen` when a buffer passes `pad`, while `branch` stands.
void noteBuffers(Branch &branch, GstPad *pad, const std::shared_ptr<std::atomic<int64_t>> &seen) {
  branch.addProbe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad *, GstPadProbeInfo *, gpointer data) {
        (*static_cast<std::shared_ptr<std::atomic<int64_t>> *>(data))->store(steadyNs(), std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
      },
      new std::shared_ptr<std::atomic<int64_t>>(seen),
      [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<int64_t>> *>(data); });
}

void noteBuffers(Branch &branch, GstElement *element, const std::shared_ptr<std::atomic<int64_t>> &seen) {
  GstPtr<GstPad> pad(gst_element_get_static_pad(element, "src"));
  noteBuffers(branch, pad.get(), seen);
}

// What the audio's source tells of itself (a test tone, a codec) says nothing about a file written
// from it, and a WAV encoder that ends before any audio reached it writes those tags ahead of its
// header, before it has told the file writer its segment: they stop at the encoder.
void leaveOutTags(Branch &branch, GstElement *encoder) {
  GstPtr<GstPad> pad(gst_element_get_static_pad(encoder, "sink"));
  branch.addProbe(
      pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad *, GstPadProbeInfo *info, gpointer) {
        return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_TAG ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
      },
      nullptr, nullptr);
}

// The elements of an input whose streaming threads carry the microphone's audio on into the sessions'
// packets, and so pace them: they run at the sender's priority (see markPacedSender).
void markSenders(const std::vector<GstElement *> &chain) {
  for (GstElement *e : chain)
    if (e) markPacedSender(e);
}

}  // namespace

void keepStreamOpen(GstElement *last) {
  GstPtr<GstPad> pad(gst_element_get_static_pad(last, "src"));
  gst_pad_add_probe(
      pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad *, GstPadProbeInfo *info, gpointer) {
        return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
      },
      nullptr, nullptr);
}

GstElement *packetSplitter(const std::string &name) {
  GstElement *split = makeElement("audiobuffersplit", name);
  if (split) g_object_set(split, "output-buffer-duration", kMixerPeriodMs, 1000, nullptr);
  return split;
}

std::string Stream::name(const char *part) const { return "s" + std::to_string(id) + "-" + part; }

bool Stream::build() {
  bin = gst_bin_new(name("bin").c_str());
  core.bin = bin;
  input.bin = bin;
  output.bin = bin;
  // The microphone has one input at a time: a funnel passes it on in the input's own thread. Every
  // input ends in the internal format.
  micfunnel = makeElement("funnel", name("micfunnel"));
  micvol = makeElement("volume", name("micvol"));
  mictee = makeElement("tee", name("mictee"));
  micgate = makeElement("volume", name("micgate"));
  sendtee = makeElement("tee", name("sendtee"));
  // So do the speakers: the leading session's received audio, or silence, in its own thread.
  spkin = makeElement("funnel", name("spkin"));
  spkcaps = capsFilter(name("spkcaps"), internalCaps());
  spkvol = makeElement("volume", name("spkvol"));
  spktee = makeElement("tee", name("spktee"));
  if (mictee) g_object_set(mictee, "allow-not-linked", TRUE, nullptr);
  if (sendtee) g_object_set(sendtee, "allow-not-linked", TRUE, nullptr);
  if (spktee) g_object_set(spktee, "allow-not-linked", TRUE, nullptr);
  bool ok = core.addChain({micfunnel, micvol, mictee}) && core.addChain({micgate, sendtee}) &&
            core.addChain({spkin, spkcaps, spkvol, spktee});
  if (ok) {
    GstPad *src = gst_element_request_pad_simple(mictee, "src_%u");
    GstPtr<GstPad> sink(gst_element_get_static_pad(micgate, "sink"));
    ok = src && gst_pad_link(src, sink.get()) == GST_PAD_LINK_OK;
    if (src) core.teePads.emplace_back(mictee, GstPtr<GstPad>(src));
    GstPtr<GstPad> heard(gst_element_get_static_pad(spkin, "src"));
    spkMixer = InlineMixer::attach(core, heard.get());
  }
  if (!gst_bin_add(GST_BIN(engine.pipeline()), bin)) {
    gst_object_ref_sink(bin);
    gst_object_unref(bin);
    bin = nullptr;
    return false;
  }
  ok = ok && gst_element_sync_state_with_parent(bin);
  if (ok) {
    watchInput();
    watchSpeakers();
  }
  return ok;
}

void Stream::watchInput() {
  // Not back in time: silence sent in a burst would be a burst of packets.
  if (bin) keepFlowing(keeper, micfunnel, inputSeen, "", kReleaseDueMs, false, true);
}

void Stream::watchSpeakers() {
  // Back in time: the speakers' file and recordings keep real time over a silent peer.
  if (bin) keepFlowing(spkKeeper, spkin, heardSeen, "spk", 0, true, false);
}

void Stream::keepFlowing(Branch &silence, GstElement *funnel, const std::shared_ptr<std::atomic<int64_t>> &seen,
                         const std::string &prefix, int releaseLateMs, bool fillGap, bool sends) {
  const bool flowing = seenWithin(*seen, kMicStallMs);
  if (flowing && !silence.empty()) {
    silence.remove();
  } else if (!flowing && silence.empty()) {
    silence.bin = bin;
    GstElement *src = makeElement("audiotestsrc", name((prefix + "silence").c_str()));
    GstElement *caps = capsFilter(name((prefix + "silencecaps").c_str()), internalCaps());
    GstElement *sync = makeElement("clocksync", name((prefix + "silencesync").c_str()));
    if (src)
      g_object_set(src, "wave", 4 /* silence */, "samplesperbuffer", kInternalRate * kMixerPeriodMs / 1000, nullptr);
    if (sync) g_object_set(sync, "ts-offset", static_cast<gint64>(releaseLateMs) * GST_MSECOND, nullptr);
    if (sends) markSenders({src});
    if (!silence.addChain({src, caps, sync}) || !silence.linkToMixer(sync, funnel)) {
      silence.remove();
      return;
    }
    auto retime = std::make_shared<Retime>();
    if (fillGap) retime->ahead = missedSince(seen->load(std::memory_order_relaxed));
    GstPtr<GstPad> timed(gst_element_get_static_pad(caps, "src"));
    retimeFromNow(engine, silence, timed.get(), retime);
    // Until it goes, silence gives way to an input that came back: the two never alternate.
    GstPtr<GstPad> out(gst_element_get_static_pad(sync, "src"));
    silence.addProbe(
        out.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
          return seenWithin(**static_cast<std::shared_ptr<std::atomic<int64_t>> *>(data), kMicStallMs)
                     ? GST_PAD_PROBE_DROP
                     : GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<std::atomic<int64_t>>(seen),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<int64_t>> *>(data); });
    silence.play();
  }
}

bool Stream::hear(Branch &branch, GstElement *tee, uint64_t sessionId, const std::string &sideName) {
  if (!bin) return false;
  if (heardLead == 0) {
    // No hand-off: the session's jitter buffer thread carries its audio on to the speakers.
    if (!branch.linkTeeToMixer(tee, spkin)) return false;
    noteBuffers(branch, branch.mixerPads.back().second.get(), heardSeen);
    heardLead = sessionId;
    return true;
  }
  GstElement *into = spkMixer->makeInput(branch, sideName);
  return into && branch.linkFromTee(tee, into);
}

void Stream::unhear(uint64_t sessionId) {
  if (heardLead == sessionId) heardLead = 0;
}

void Stream::stop() {
  if (!bin) return;
  releaseDevice(input);
  releaseDevice(output);
  stopSinks();
  gst_element_set_state(bin, GST_STATE_NULL);
}

void Stream::stopSinks() {
  // The microphone's thread carries its audio all the way to the sessions' sockets. A bin that stops
  // pauses its sinks first, and a paused sink holds the thread that brings it data, with the lock of
  // the microphone's funnel, which a live input's own stop then waits for: the sinks go straight to
  // NULL first, so that thread is turned away instead.
  GstIterator *sinks = gst_bin_iterate_sinks(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  for (bool more = true; more;) {
    switch (gst_iterator_next(sinks, &item)) {
      case GST_ITERATOR_OK: {
        auto *sink = GST_ELEMENT(g_value_get_object(&item));
        gst_element_set_locked_state(sink, TRUE);
        gst_element_set_state(sink, GST_STATE_NULL);
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(sinks);
        break;
      default:
        more = false;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(sinks);
}

void Stream::teardown() {
  if (!bin) return;
  stop();
  gst_bin_remove(GST_BIN(engine.pipeline()), bin);
  bin = nullptr;
  echoProbe = nullptr;
  spkMixer.reset();
  heardLead = 0;
  // The elements went with the bin; forget what the branches pointed to.
  for (Branch *b : {&core, &input, &output, &keeper, &spkKeeper, &micMeter, &spkMeter}) {
    b->sealWavFile();
    *b = Branch{};
  }
}

bool Stream::playDevice(Branch &branch, size_t first, int device) {
  if (!engine.devices.soundServer() || device == VX_DEVICE_NONE) return branch.play();
  std::vector<GstElement *> users(branch.elements.begin() + static_cast<std::ptrdiff_t>(first), branch.elements.end());
  for (GstElement *e : users) {
    gst_element_set_locked_state(e, TRUE);  // the bin's own state changes leave them alone too
    gst_object_ref(e);
  }
  const bool ok = branch.play(users);
  engine.devices.start(std::move(users));
  return ok;
}

void Stream::releaseDevice(Branch &branch) {
  // A sound server that stops answering holds whoever stops its devices: not this thread, or closing
  // and rerouting would wait for it. Out of the bin, which unlinks them, they go to NULL elsewhere.
  if (branch.empty() || !engine.devices.soundServer()) return;
  for (GstElement *e : branch.elements) {
    gst_element_set_locked_state(e, TRUE);
    gst_object_ref(e);
    gst_bin_remove(GST_BIN(bin), e);
  }
  engine.devices.release(std::move(branch.elements));
  branch.elements.clear();
}

void Stream::applyInput(bool on, int device) {
  if (!bin) return;
  if (!input.empty()) {
    releaseDevice(input);
    input.remove();
  }
  input.bin = bin;
  inputDsp = false;
  inputSeen->store(0);  // silence at once until the new input delivers
  if (!on) {
    watchInput();
    return;
  }
  GstElement *convert = makeElement("audioconvert", name("inconv"));
  GstElement *resample = makeElement("audioresample", name("inres"));
  GstElement *caps = capsFilter(name("incaps"), internalCaps());
  GstElement *dsp = makeVoiceProcessor();
  inputDsp = dsp != nullptr;
  bool ok = false;
  if (engine.devices.fileBackend() && device != VX_DEVICE_NONE) {
    // A WAV file read in real time: the clock paces it, its time starts now.
    GstElement *src = makeElement("filesrc", name("infile"));
    GstElement *parse = makeElement("wavparse", name("inparse"));
    GstElement *split = packetSplitter(name("insplit"));
    GstElement *sync = makeElement("clocksync", name("insync"));
    if (src) g_object_set(src, "location", engine.devices.inputFile(device).c_str(), nullptr);
    releaseWhenDue(sync);
    std::vector<GstElement *> chain{src, parse, convert, resample, caps};
    if (dsp) chain.push_back(dsp);
    chain.insert(chain.end(), {split, sync});
    markSenders(chain);
    ok = input.addChain(chain);
    if (ok) {
      GstPtr<GstPad> pad(gst_element_get_static_pad(caps, "src"));
      retimeFromNow(engine, input, pad.get(), std::make_shared<Retime>());
      keepStreamOpen(sync);
      noteBuffers(input, sync, inputSeen);
      ok = input.linkToMixer(sync, micfunnel);
    }
  } else {
    GstElement *src = engine.devices.makeSource(device, name("insrc"));
    std::vector<GstElement *> chain{src, convert, resample, caps};
    if (dsp) chain.push_back(dsp);
    markSenders(chain);
    ok = input.addChain(chain);
    if (ok) {
      keepStreamOpen(chain.back());
      noteBuffers(input, chain.back(), inputSeen);
    }
    ok = ok && input.linkToMixer(chain.back(), micfunnel) && playDevice(input, 0, device);
    if (!ok) {
      releaseDevice(input);
      input.remove();
    }
    return;
  }
  if (ok) input.play();
  else input.remove();
}

unsigned Stream::voiceModules() {
  static const bool present = [] {
    GstElementFactory *dsp = gst_element_factory_find("webrtcdsp");
    GstElementFactory *probe = gst_element_factory_find("webrtcechoprobe");
    const bool both = dsp && probe;
    for (GstElementFactory *f : {dsp, probe})
      if (f) gst_object_unref(f);
    return both;
  }();
  if (!present) return 0;
  std::lock_guard lock(engine.mutex_);
  return modules & (VX_MODULE_AEC | VX_MODULE_AGC | VX_MODULE_NR | VX_MODULE_VAD);
}

GstElement *Stream::makeVoiceProcessor() {
  const unsigned bits = voiceModules();
  if (!bits) return nullptr;
  GstElement *dsp = makeElement("webrtcdsp", name("dsp"));
  // Echo cancelling needs what the speakers play, which the output's probe records.
  if (dsp)
    g_object_set(dsp, "probe", name("echoprobe").c_str(), "echo-cancel", (bits & VX_MODULE_AEC) && echoProbe != nullptr,
                 "gain-control", (bits & VX_MODULE_AGC) != 0, "noise-suppression", (bits & VX_MODULE_NR) != 0,
                 "voice-detection", (bits & VX_MODULE_VAD) != 0, nullptr);
  return dsp;
}

void retimeFromNow(Engine &engine, Branch &branch, GstPad *pad, const std::shared_ptr<Retime> &retime) {
  retime->engine = &engine;
  branch.addProbe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
        auto &r = **static_cast<std::shared_ptr<Retime> *>(data);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
        if (!r.started.exchange(true))
          r.delta = static_cast<GstClockTimeDiff>(r.engine->runningTime()) - r.ahead -
                    static_cast<GstClockTimeDiff>(GST_BUFFER_PTS(buffer));
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(
            std::max<GstClockTimeDiff>(0, static_cast<GstClockTimeDiff>(GST_BUFFER_PTS(buffer)) + r.delta));
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
      },
      new std::shared_ptr<Retime>(retime), [](gpointer data) { delete static_cast<std::shared_ptr<Retime> *>(data); });
}

void Stream::applyOutput(bool on, int device) {
  if (!bin) return;
  if (!output.empty()) {
    output.finish();
    releaseDevice(output);
    output.remove();
  }
  output.bin = bin;
  if (!on) return;
  bool ok = false;
  std::vector<GstElement *> chain;
  if (engine.devices.fileBackend() && device != VX_DEVICE_NONE) {
    // A file never blocks: the speaker mixer's thread writes it, no queue thread is needed. It holds
    // the internal format as it is.
    GstElement *enc = makeElement("wavenc", name("outwav"));
    GstElement *sink = makeElement("filesink", name("outfile"));
    if (sink) g_object_set(sink, "location", engine.devices.outputFile(device).c_str(), "async", FALSE, nullptr);
    chain.insert(chain.end(), {enc, sink});
    ok = output.addChain(chain);
    if (ok) {
      leaveOutTags(output, enc);
      output.endPad = GstPtr<GstPad>(gst_element_get_static_pad(sink, "sink"));
      output.wavFile = engine.devices.outputFile(device);
      output.wavFormat = {kWavPcm, kInternalRate, 16};
    }
  } else {
    // A device sink waits for its clock, and may stall or fail: its shield keeps both off the speaker
    // mixer, and so off the received audio that feeds it, the recorders and the bridges.
    // The guard takes the audio while the rest starts: what it passes on meanwhile is dropped.
    chain = Devices::makeSinkShield(name("out"));
    chain.insert(chain.end(), {makeElement("audioconvert", name("outconv")), makeElement("audioresample", name("outres")),
                               engine.devices.makeSink(device, name("outsink"))});
    ok = output.addChain(chain) && output.linkFromTee(spktee, output.elements.front()) &&
         playDevice(output, 1 /* all but the guard */, device);
    if (!ok) {
      releaseDevice(output);
      output.remove();
    }
    return;
  }
  ok = ok && output.linkFromTee(spktee, output.elements.front());
  if (ok) output.play();
  else output.remove();
}

void Stream::applyEchoProbe() {
  const bool wanted = (voiceModules() & VX_MODULE_AEC) != 0;
  if (!bin || wanted == (echoProbe != nullptr)) return;
  // The speaker chain runs all the time: it is cut and joined again while its source pad is blocked.
  struct Change {
    Stream *stream;
    GstElement *element;  // the echo probe going in or out
    bool insert;
    std::atomic<bool> claimed{false};  // by the pad's thread to make the change, or by the worker to call it off
    std::promise<void> done;
  };
  auto change = std::make_shared<Change>();
  change->stream = this;
  change->insert = wanted;
  change->element = wanted ? makeElement("webrtcechoprobe", name("echoprobe")) : echoProbe;
  if (!change->element) return;
  if (wanted && !gst_bin_add(GST_BIN(bin), change->element)) return;
  GstPtr<GstPad> src(gst_element_get_static_pad(spkcaps, "src"));
  PadProbe block(
      src.get(), GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
      [](GstPad *, GstPadProbeInfo *, gpointer data) -> GstPadProbeReturn {
        auto &c = **static_cast<std::shared_ptr<Change> *>(data);
        if (c.claimed.exchange(true)) return GST_PAD_PROBE_OK;  // made already, or called off
        Stream &s = *c.stream;
        if (c.insert) {
          gst_element_unlink(s.spkcaps, s.spkvol);
          gst_element_sync_state_with_parent(c.element);
          gst_element_link_many(s.spkcaps, c.element, s.spkvol, nullptr);
        } else {
          gst_element_unlink_many(s.spkcaps, c.element, s.spkvol, nullptr);
          gst_element_link(s.spkcaps, s.spkvol);
          gst_element_set_locked_state(c.element, TRUE);
          gst_element_set_state(c.element, GST_STATE_NULL);
          gst_bin_remove(GST_BIN(s.bin), c.element);
        }
        c.done.set_value();
        return GST_PAD_PROBE_OK;  // blocked until the worker removes the probe, just after
      },
      new std::shared_ptr<Change>(change), [](gpointer data) { delete static_cast<std::shared_ptr<Change> *>(data); });
  std::future<void> made = change->done.get_future();
  // No audio passed in time: the change is called off, unless the pad's thread is making it now.
  // Either way the probe goes with this call, and with it the pointer to this stream.
  if (made.wait_for(kFinishDeadline) == std::future_status::ready || change->claimed.exchange(true)) {
    made.wait();
    echoProbe = wanted ? change->element : nullptr;
  } else if (wanted) {
    gst_bin_remove(GST_BIN(bin), change->element);
  }
}

void Stream::applyLevels(unsigned inLevel, bool inMute, unsigned outLevel, bool outMute) {
  if (!bin) return;
  g_object_set(micvol, "volume", volumeOf(inLevel), "mute", inMute, nullptr);
  g_object_set(spkvol, "volume", volumeOf(outLevel), "mute", outMute, nullptr);
}

void Stream::setMicGate(bool open) {
  if (micgate) g_object_set(micgate, "mute", !open, nullptr);
}

void Stream::updateMeters() {
  if (!bin) return;
  int micInterval = 0, spkInterval = 0;
  {
    std::lock_guard lock(engine.mutex_);
    for (uint64_t mid : monitorIds) {
      const Monitor *found = engine.monitorLocked(mid);
      if (!found) continue;
      const Monitor &m = *found;
      int interval = m.kind == VX_MONITOR_METER ? m.param : kSilenceCheckMs;
      int &slot = m.output ? spkInterval : micInterval;
      slot = slot == 0 ? interval : std::min(slot, interval);
    }
  }
  setMeter(micMeter, mictee, "miclevel", micInterval);
  setMeter(spkMeter, spktee, "spklevel", spkInterval);
}

void Stream::setMeter(Branch &meter, GstElement *tee, const char *part, int intervalMs) {
  if (intervalMs == 0) {
    if (!meter.empty()) meter.remove();
    return;
  }
  const auto interval = static_cast<guint64>(std::max(intervalMs, kMinMeterIntervalMs)) * GST_MSECOND;
  if (!meter.empty()) {
    g_object_set(meter.elements.front(), "interval", interval, nullptr);
    return;
  }
  // Measured in passing, in the thread of the audio measured.
  meter.bin = bin;
  GstElement *level = makeElement("level", name(part));
  GstElement *sink = makeElement("fakesink", name(part) + "sink");
  if (level) g_object_set(level, "post-messages", TRUE, "interval", interval, nullptr);
  if (sink) g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  if (meter.addChain({level, sink}) && meter.linkFromTee(tee, level)) meter.play();
  else meter.remove();
}

void Stream::onLevel(const GstStructure *s, bool speakers) {
  // The level element reports one GValueArray per measure; the first channel is ours (mono).
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const GValue *peakValue = gst_structure_get_value(s, "peak");
  if (!peakValue || !G_VALUE_HOLDS(peakValue, g_value_array_get_type())) return;
  auto *array = static_cast<GValueArray *>(g_value_get_boxed(peakValue));
  if (!array || array->n_values == 0) return;
  double peakDb = g_value_get_double(g_value_array_get_nth(array, 0));
  G_GNUC_END_IGNORE_DEPRECATIONS
  GstClockTime duration = 0;
  gst_structure_get_clock_time(s, "duration", &duration);
  const int elapsedMs = static_cast<int>(duration / GST_MSECOND);
  const long level = std::lround(std::clamp(std::pow(10.0, peakDb / 20.0), 0.0, 1.0) * kLevelMax);
  std::vector<std::pair<uint64_t, long>> fire;
  {
    std::lock_guard lock(engine.mutex_);
    for (uint64_t mid : monitorIds) {
      Monitor *found = engine.monitorLocked(mid);
      if (!found || (found->output != 0) != speakers) continue;
      Monitor &m = *found;
      if (m.kind == VX_MONITOR_METER) {
        fire.emplace_back(m.id, level);
      } else if (peakDb < kSilenceDb) {
        m.silentMs += elapsedMs;
        if (!m.fired && m.silentMs >= m.param) {
          m.fired = true;
          fire.emplace_back(m.id, m.silentMs);
        }
      } else {
        m.silentMs = 0;
        m.fired = false;
      }
    }
  }
  for (auto &[mid, value] : fire) engine.postEvent(id, VX_EVENT_MONITOR, static_cast<uintptr_t>(mid), value);
}

}  // namespace vx::media
