#include "mediaengine/engine/Stream.hpp"

#include <cmath>

#include "mediaengine/rtp/RtpSession.hpp"

namespace vx::media {
namespace {

GstElement *capsFilter(const std::string &name, GstCaps *caps) {
  GstElement *filter = makeElement("capsfilter", name);
  if (filter) g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  return filter;
}

double volumeOf(unsigned level) { return static_cast<double>(level) / kLevelMax; }

}  // namespace

std::string Stream::name(const char *part) const { return "s" + std::to_string(id) + "-" + part; }

GstElement *makeMixer(const std::string &name, int jitterMs) {
  GstElement *mixer = makeElement("audiomixer", name);
  if (mixer)
    g_object_set(mixer, "start-time-selection", 1 /* first */, "ignore-inactive-pads", TRUE, "min-upstream-latency",
                 static_cast<guint64>(jitterMs) * GST_MSECOND, "latency",
                 static_cast<guint64>(kMixerSlackMs) * GST_MSECOND, nullptr);
  return mixer;
}

GstElement *silenceSource(const std::string &name) {
  GstElement *src = makeElement("audiotestsrc", name);
  if (src) g_object_set(src, "wave", 4 /* silence */, "is-live", TRUE, "samplesperbuffer", kInternalRate / 50, nullptr);
  return src;
}

bool Stream::build() {
  bin = gst_bin_new(name("bin").c_str());
  core.bin = bin;
  input.bin = bin;
  output.bin = bin;
  int jitterMs;
  {
    std::lock_guard lock(engine.mutex_);
    jitterMs = engine.config.jitterMs;
  }
  GstElement *micSilence = silenceSource(name("micsilence"));
  GstElement *micSilenceCaps = capsFilter(name("micsilcaps"), internalCaps());
  micmix = makeMixer(name("micmix"), jitterMs);
  GstElement *miccaps = capsFilter(name("miccaps"), internalCaps());
  micvol = makeElement("volume", name("micvol"));
  miclevel = makeElement("level", name("miclevel"));
  mictee = makeElement("tee", name("mictee"));
  GstElement *micq = makeElement("queue", name("micq"));
  micgate = makeElement("volume", name("micgate"));
  sendtee = makeElement("tee", name("sendtee"));
  GstElement *silence = silenceSource(name("spksilence"));
  GstElement *silenceCaps = capsFilter(name("spksilencecaps"), internalCaps());
  spkmix = makeMixer(name("spkmix"), jitterMs);
  GstElement *spkcaps = capsFilter(name("spkcaps"), internalCaps());
  spkvol = makeElement("volume", name("spkvol"));
  spklevel = makeElement("level", name("spklevel"));
  spktee = makeElement("tee", name("spktee"));
  if (mictee) g_object_set(mictee, "allow-not-linked", TRUE, nullptr);
  if (sendtee) g_object_set(sendtee, "allow-not-linked", TRUE, nullptr);
  if (spktee) g_object_set(spktee, "allow-not-linked", TRUE, nullptr);
  if (miclevel) g_object_set(miclevel, "post-messages", FALSE, nullptr);
  if (spklevel) g_object_set(spklevel, "post-messages", FALSE, nullptr);
  if (micq) g_object_set(micq, "max-size-time", static_cast<guint64>(200 * GST_MSECOND), "leaky", 2, nullptr);
  bool ok = core.addChain({micSilence, micSilenceCaps, micmix, miccaps, micvol, miclevel, mictee}) && core.addChain({micq, micgate, sendtee}) &&
            core.addChain({silence, silenceCaps, spkmix, spkcaps, spkvol, spklevel, spktee});
  if (ok) {
    GstPad *src = gst_element_request_pad_simple(mictee, "src_%u");
    GstPtr<GstPad> sink(gst_element_get_static_pad(micq, "sink"));
    ok = src && gst_pad_link(src, sink.get()) == GST_PAD_LINK_OK;
    if (src) core.teePads.emplace_back(mictee, src);
  }
  if (!gst_bin_add(GST_BIN(engine.pipeline()), bin)) {
    gst_object_ref_sink(bin);
    gst_object_unref(bin);
    bin = nullptr;
    return false;
  }
  return ok && gst_element_sync_state_with_parent(bin);
}

void Stream::teardown() {
  if (!bin) return;
  gst_element_set_state(bin, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(engine.pipeline()), bin);
  bin = nullptr;
  // The elements went with the bin; forget what the branches pointed to.
  for (Branch *b : {&core, &input, &output}) {
    for (auto &[e, pad] : b->teePads) gst_object_unref(pad);
    for (auto &[e, pad] : b->mixerPads) gst_object_unref(pad);
    if (b->endPad) gst_object_unref(b->endPad);
    *b = Branch{};
  }
}

void Stream::applyInput(bool on, int device) {
  if (!bin) return;
  if (!input.empty()) input.remove();
  input.bin = bin;
  if (!on) return;
  GstElement *convert = makeElement("audioconvert", name("inconv"));
  GstElement *resample = makeElement("audioresample", name("inres"));
  GstElement *caps = capsFilter(name("incaps"), internalCaps());
  bool ok = false;
  if (engine.devices.fileBackend() && device != VX_DEVICE_NONE) {
    // A WAV file read in real time: the clock paces it, its time starts now.
    GstElement *src = makeElement("filesrc", name("infile"));
    GstElement *parse = makeElement("wavparse", name("inparse"));
    GstElement *sync = makeElement("clocksync", name("insync"));
    if (src) g_object_set(src, "location", engine.devices.inputFile(device).c_str(), nullptr);
    ok = input.addChain({src, parse, convert, resample, caps, sync});
    if (ok) {
      GstPtr<GstPad> pad(gst_element_get_static_pad(caps, "src"));
      retimeFromNow(engine, pad.get(), std::make_shared<Retime>());
      ok = input.linkToMixer(sync, micmix);
    }
  } else {
    GstElement *src = engine.devices.makeSource(device, name("insrc"));
    ok = input.addChain({src, convert, resample, caps}) && input.linkToMixer(caps, micmix);
  }
  if (ok) input.play();
  else input.remove();
}

void retimeFromNow(Engine &engine, GstPad *pad, const std::shared_ptr<Retime> &retime) {
  retime->engine = &engine;
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
        auto &r = **static_cast<std::shared_ptr<Retime> *>(data);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
        if (!r.started.exchange(true))
          r.delta = static_cast<GstClockTimeDiff>(r.engine->runningTime()) -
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
    output.remove();
  }
  output.bin = bin;
  if (!on) return;
  GstElement *queue = makeElement("queue", name("outq"));
  GstElement *convert = makeElement("audioconvert", name("outconv"));
  GstElement *resample = makeElement("audioresample", name("outres"));
  bool ok = false;
  if (engine.devices.fileBackend() && device != VX_DEVICE_NONE) {
    GstElement *enc = makeElement("wavenc", name("outwav"));
    GstElement *sink = makeElement("filesink", name("outfile"));
    if (sink) g_object_set(sink, "location", engine.devices.outputFile(device).c_str(), "async", FALSE, nullptr);
    ok = output.addChain({queue, convert, resample, enc, sink});
    if (ok) output.endPad = gst_element_get_static_pad(sink, "sink");
  } else {
    GstElement *sink = engine.devices.makeSink(device, name("outsink"));
    ok = output.addChain({queue, convert, resample, sink});
  }
  ok = ok && output.linkFromTee(spktee, queue);
  if (ok) output.play();
  else output.remove();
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
      auto it = engine.monitors.find(mid);
      if (it == engine.monitors.end()) continue;
      const Monitor &m = *it->second;
      int interval = m.kind == VX_MONITOR_METER ? m.param : kSilenceCheckMs;
      int &slot = m.output ? spkInterval : micInterval;
      slot = slot == 0 ? interval : std::min(slot, interval);
    }
  }
  g_object_set(miclevel, "post-messages", micInterval > 0, "interval",
               static_cast<guint64>(std::max(micInterval, 10)) * GST_MSECOND, nullptr);
  g_object_set(spklevel, "post-messages", spkInterval > 0, "interval",
               static_cast<guint64>(std::max(spkInterval, 10)) * GST_MSECOND, nullptr);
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
      auto it = engine.monitors.find(mid);
      if (it == engine.monitors.end() || (it->second->output != 0) != speakers) continue;
      Monitor &m = *it->second;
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

void closeStream(Engine &engine, const std::shared_ptr<Stream> &stream) {
  std::vector<std::shared_ptr<RtpSession>> sessions;
  std::vector<std::shared_ptr<Generator>> generators;
  std::vector<std::shared_ptr<Player>> players;
  std::vector<std::shared_ptr<Recorder>> recorders;
  {
    std::lock_guard lock(engine.mutex_);
    if (stream->closed) return;
    stream->closed = true;
    for (uint64_t rid : stream->sessionIds) {
      auto it = engine.sessions.find(rid);
      if (it != engine.sessions.end()) {
        sessions.push_back(it->second);
        engine.sessions.erase(it);
      }
    }
    stream->sessionIds.clear();
    for (auto it = engine.generators.begin(); it != engine.generators.end();)
      if (it->second->streamId == stream->id) {
        generators.push_back(it->second);
        it = engine.generators.erase(it);
      } else {
        ++it;
      }
    for (auto it = engine.players.begin(); it != engine.players.end();)
      it = it->second->streamId == stream->id ? (players.push_back(it->second), engine.players.erase(it)) : ++it;
    for (auto it = engine.recorders.begin(); it != engine.recorders.end();)
      it = it->second->streamId == stream->id ? (recorders.push_back(it->second), engine.recorders.erase(it)) : ++it;
    for (uint64_t mid : stream->monitorIds) engine.monitors.erase(mid);
    stream->monitorIds.clear();
  }
  engine.runSync([&] {
    for (auto &g : generators)
      if (g->timer) {
        g_source_remove(g->timer);
        g->timer = 0;
      }
    for (auto &r : recorders) stopRecorder(*r);  // complete the files before the graph goes
    if (!stream->output.empty()) stream->output.finish();
    for (auto &s : sessions) s->teardown();
    stream->teardown();
  });
  for (auto &s : sessions) s->closeSockets();
  engine.waitCallbacksOf(stream->id);
  std::lock_guard lock(engine.mutex_);
  engine.streams.erase(stream->id);
}

}  // namespace vx::media
