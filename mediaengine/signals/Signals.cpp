// Generators, players and recorders: branches of a stream's graph, built and removed on the worker.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <cmath>
#include <numbers>

#include "mediaengine/engine/GstPtr.hpp"
#include "mediaengine/engine/InlineMixer.hpp"
#include "mediaengine/engine/SendPacer.hpp"
#include "mediaengine/rtp/RtpSession.hpp"
#include "mediaengine/signals/Signals.hpp"
#include "mediaengine/signals/ToneTable.hpp"

namespace vx::media {
namespace {

// Each need-data call produces 20 ms, e.g. 160 samples when kInternalRate is 8000.
constexpr int kGeneratorChunkMs = 20;
// decodeSoundFile keeps at most this many seconds of samples; longer files are cut short, not
// rejected.
constexpr int kMaxToneFileSeconds = 60;
// How long decodeSoundFile waits for each sample before deciding between end of stream and
// failure.
constexpr GstClockTime kDecodeDeadline = 5 * GST_SECOND;

// Holds up to 200 ms and leaks instead of blocking when full, so a slow recorder does not hold
// back the tee feeding it.
GstElement *leakyQueue(const std::string &name) {
  GstElement *queue = makeElement("queue", name);
  if (queue) g_object_set(queue, "max-size-time", static_cast<guint64>(200 * GST_MSECOND), "leaky", 2, nullptr);
  return queue;
}

// Sessions a signal sent to RTP reaches (worker thread; the sessions are looked up under the lock).
std::vector<RtpSession *> targetSessions(Engine &engine, SessionDirectory &sessions, Stream &stream, uint64_t target) {
  // A target of 0 takes every session of the stream; only built sessions are returned, and the
  // pointers are used on the worker after the lock is released.
  std::vector<RtpSession *> out;
  std::lock_guard lock(engine.mutex_);
  for (uint64_t sid : stream.sessionIds) {
    if (target && sid != target) continue;
    RtpSession *s = sessions.sessionLocked(sid);
    if (s && s->built) out.push_back(s);
  }
  return out;
}

// Feeds one source into the speaker chain and/or the sessions' send chains through a tee. Each mixes it
// in the thread of its own main flow; the tee's thread hands it over.
bool fanOut(Branch &branch, GstElement *from, const std::string &prefix, InlineMixer *speakers,
            const std::vector<RtpSession *> &sessions) {
  GstElement *tee = makeElement("tee", prefix + "tee");
  // allow-not-linked keeps the tee streaming while some of its source pads are not linked.
  if (tee) g_object_set(tee, "allow-not-linked", TRUE, nullptr);
  if (!branch.add(tee) || !gst_element_link(from, tee)) return false;
  std::vector<InlineMixer *> mixers;
  if (speakers) mixers.push_back(speakers);
  // The speakers' mixer comes first, then each session's send mixer; inputs are named into0, into1
  // and so on under the prefix.
  for (RtpSession *s : sessions) mixers.push_back(s->sendMixer.get());
  int n = 0;
  for (InlineMixer *mixer : mixers) {
    GstElement *into = mixer->makeInput(branch, prefix + "into" + std::to_string(n++));
    // On failure the caller removes the whole branch, including what was added here.
    if (!into || !branch.linkFromTee(tee, into)) return false;
  }
  return true;
}

// appsrc asks for data from its streaming thread; produced counts samples already pushed and
// drives both the timestamps and the tone phase, so the waveform continues across chunks.
void onNeedData(GstAppSrc *src, guint, gpointer data) {
  auto *g = static_cast<Generator *>(data);
  const int chunk = kInternalRate * kGeneratorChunkMs / 1000;
  // durationMs of 0 or less means endless: total 0 skips the end check. E.g. 100 ms at a
  // kInternalRate of 8000 gives total 800: five chunks of 160, then end of stream.
  const uint64_t total = g->durationMs > 0 ? static_cast<uint64_t>(g->durationMs) * kInternalRate / 1000 : 0;
  if (total && g->produced >= total) {
    gst_app_src_end_of_stream(src);
    return;
  }
  // The last chunk is cut to what remains, so exactly total samples are produced.
  const int count = total ? static_cast<int>(std::min<uint64_t>(chunk, total - g->produced)) : chunk;
  // Two bytes per mono int16 sample.
  GstBuffer *buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(count) * 2, nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  auto *out = reinterpret_cast<int16_t *>(map.data);
  for (int i = 0; i < count; ++i) {
    const uint64_t n = g->produced + static_cast<uint64_t>(i);
    double v = 0;
    // Decoded samples repeat from their start; without them a tone plays; with neither, silence.
    if (!g->samples.empty()) {
      v = g->samples[n % g->samples.size()] / 32768.0;
    } else if (g->tone) {
      const Tone &t = *g->tone;
      const uint64_t ms = n * 1000 / kInternalRate;
      // offMs 0 plays without a break; otherwise the cadence repeats every onMs + offMs. E.g. on
      // 100, off 50: at ms 120, 120 % 150 = 120 is not below 100, so silent.
      const bool on = t.offMs == 0 || ms % static_cast<uint64_t>(t.onMs + t.offMs) < static_cast<uint64_t>(t.onMs);
      if (on) {
        const double time = static_cast<double>(n) / kInternalRate;
        v = std::sin(2 * std::numbers::pi * t.freq1 * time);
        // Two tones are averaged so their sum stays within -1..1.
        if (t.freq2 > 0) v = (v + std::sin(2 * std::numbers::pi * t.freq2 * time)) / 2;
      }
    }
    // Clamped after scaling by amplitude so the rounded value fits int16.
    out[i] = static_cast<int16_t>(std::lround(std::clamp(v * g->amplitude, -1.0, 1.0) * 32767));
  }
  gst_buffer_unmap(buffer, &map);
  // Timestamps continue from base by samples produced, so consecutive buffers join without gaps in
  // running time.
  GST_BUFFER_PTS(buffer) = g->base + gst_util_uint64_scale(g->produced, GST_SECOND, kInternalRate);
  GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(static_cast<guint64>(count), GST_SECOND, kInternalRate);
  g->produced += static_cast<uint64_t>(count);
  // gst_app_src_push_buffer takes the buffer over; it is not unreffed here.
  gst_app_src_push_buffer(src, buffer);
}

// Calls `onEnd` on the worker once EOS passed `element`'s source pad (the signal was heard to its end),
// while `branch` stands.
void onEndOf(Engine &engine, Branch &branch, GstElement *element, std::function<void()> onEnd) {
  // The Hook lives as long as the probe and is deleted by its destroy function; fired lets onEnd
  // run once even if another EOS passes.
  struct Hook {
    Engine *engine;
    std::function<void()> onEnd;
    bool fired = false;
  };
  GstPtr<GstPad> pad(gst_element_get_static_pad(element, "src"));
  branch.addProbe(
      pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
        auto *hook = static_cast<Hook *>(data);
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS || hook->fired) return GST_PAD_PROBE_OK;
        hook->fired = true;
        // Handed to the worker because the probe runs in a streaming thread, and onEnd removes the
        // branch this probe sits on.
        hook->engine->run(hook->onEnd);
        return GST_PAD_PROBE_OK;
      },
      new Hook{&engine, std::move(onEnd)}, [](gpointer data) { delete static_cast<Hook *>(data); });
}

void endGenerator(Engine &engine, SignalDirectory &directory, uint64_t generatorId, long value) {
  std::shared_ptr<Stream> stream;
  // takeGenerator removes the generator, so of an end and a stop that race only one finds it;
  // stream stays null once its stream is closed, and then only the event is posted.
  std::shared_ptr<Generator> g = directory.takeGenerator(generatorId, stream);
  if (!g) return;
  if (stream) stopGenerator(engine, directory, *stream, g, value);
  engine.postEvent(g->streamId, VX_EVENT_GENERATOR_END, static_cast<uintptr_t>(generatorId), value);
}

// A digit sent as telephone events by `sessionId` has ended: its generator ends with the last one.
void finishEventDigit(Engine &engine, SignalDirectory &directory, uint64_t generatorId, uint64_t sessionId) {
  std::shared_ptr<Generator> g = directory.generator(generatorId);
  if (!g) return;
  // Each session that queued the digit reports once; the generator ends when none is left and it
  // plays no in-band branch.
  std::erase(g->eventSessions, sessionId);
  if (g->eventSessions.empty() && g->branch.empty()) endGenerator(engine, directory, generatorId, 0);
}

}  // namespace

// Runs its own pipeline synchronously: file, wavparse, conversion and resampling to the internal
// caps, then pulled from appsink until end of stream, an error, or the length limit.
bool decodeSoundFile(const std::string &path, std::vector<int16_t> &samples) {
  GstElement *pipeline = gst_pipeline_new(nullptr);
  GstElement *src = makeElement("filesrc", "src");
  GstElement *decode = makeElement("wavparse", "parse");
  GstElement *convert = makeElement("audioconvert", "convert");
  GstElement *resample = makeElement("audioresample", "resample");
  GstElement *sink = makeElement("appsink", "sink");
  bool ok = pipeline && src && decode && convert && resample && sink;
  if (!ok) {
    for (GstElement *e : {pipeline, src, decode, convert, resample, sink})
      if (e) {
        // Elements not in a bin are still floating: ref_sink then unref frees them.
        gst_object_ref_sink(e);
        gst_object_unref(e);
      }
    return false;
  }
  g_object_set(src, "location", path.c_str(), nullptr);
  GstPtr<GstCaps> caps(internalCaps());
  g_object_set(sink, "caps", caps.get(), "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), src, decode, convert, resample, sink, nullptr);
  ok = gst_element_link_many(src, decode, convert, resample, sink, nullptr) &&
       gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  samples.clear();
  const size_t limit = static_cast<size_t>(kMaxToneFileSeconds) * kInternalRate;
  while (ok) {
    // nullptr means end of stream or the 5-second deadline passed; only end of stream counts as
    // success.
    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kDecodeDeadline);
    if (!sample) {
      ok = gst_app_sink_is_eos(GST_APP_SINK(sink));
      break;
    }
    GstMapInfo map;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto *in = reinterpret_cast<const int16_t *>(map.data);
      // Takes no more than the room left under limit. E.g. limit 480000 with 479900 held and a
      // 320-sample buffer: 100 are appended.
      samples.insert(samples.end(), in, in + std::min(map.size / 2, limit - std::min(limit, samples.size())));
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    if (samples.size() >= limit) break;
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  // A file that decodes to no samples fails too.
  return ok && !samples.empty();
}

// DTMF kinds go as telephone events to each target session with an event payload type; other
// sessions, and other kinds, get generated audio in band. The audio branch is built only if the
// device or an in-band session needs it.
bool startGenerator(Engine &engine, SignalDirectory &directory, Stream &stream, const std::shared_ptr<Generator> &g) {
  if (!stream.bin) return false;
  std::vector<RtpSession *> sessions =
      g->toRtp ? targetSessions(engine, directory, stream, g->target) : std::vector<RtpSession *>{};
  std::vector<RtpSession *> inbandSessions;
  for (RtpSession *s : sessions) {
    int outPt;
    {
      std::lock_guard lock(engine.mutex_);
      // Read under the lock because the session's fields are shared; a negative value makes this
      // session take the digit in band.
      outPt = s->eventOutPt;
    }
    if (isDtmfKind(g->kind) && outPt >= 0) {
      g->eventSessions.push_back(s->id);
      // finishEventDigit runs once this session has sent the digit, and ends the generator after
      // the last such session.
      s->queueDigit(g->id, dtmfEventOfKind(g->kind), g->durationMs,
                    [&engine, &directory, gid = g->id, sid = s->id] { finishEventDigit(engine, directory, gid, sid); });
    } else {
      inbandSessions.push_back(s);
    }
  }
  // With no audio to play, the result is whether RTP was asked for.
  if (!g->toDevice && inbandSessions.empty()) return g->toRtp;  // telephone events only
  g->branch.bin = stream.bin;
  const std::string prefix = stream.name(("gen" + std::to_string(g->id)).c_str());
  GstElement *src = makeElement("appsrc", prefix + "src");
  if (src) markPacedSender(src);  // a sound mixed into packets must keep up with them (see InlineMixer)
  GstElement *sync = makeElement("clocksync", prefix + "sync");
  if (src) {
    GstPtr<GstCaps> caps(internalCaps());
    g_object_set(src, "caps", caps.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "max-bytes",
                 static_cast<guint64>(kInternalRate / 10), nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = onNeedData;
    gst_app_src_set_callbacks(GST_APP_SRC(src), &callbacks, g.get(), nullptr);
  }
  // Taken before the branch plays, so the first buffer's timestamp is the moment of starting.
  g->base = engine.runningTime();
  bool ok = g->branch.addChain({src, sync}) &&
            fanOut(g->branch, sync, prefix, g->toDevice ? stream.spkMixer.get() : nullptr, inbandSessions);
  if (!ok) {
    g->branch.remove();
    return false;
  }
  g->inband = isDtmfKind(g->kind) && !inbandSessions.empty();
  // Counts in-band DTMF generators on the stream: the first calls setMicGate(false), and the last
  // to stop in stopGenerator calls setMicGate(true).
  if (g->inband && stream.inbandDtmf++ == 0) stream.setMicGate(false);
  // An endless generator gets no end probe; only a stop ends it.
  if (g->durationMs > 0) {
    const uint64_t gid = g->id;
    onEndOf(engine, g->branch, sync, [&engine, &directory, gid] { endGenerator(engine, directory, gid, 0); });
  }
  g->branch.play();
  return true;
}

void stopGenerator(Engine &engine, SignalDirectory &directory, Stream &stream, const std::shared_ptr<Generator> &g,
                   long) {
  {
    std::lock_guard lock(engine.mutex_);
    // Queued digits are cancelled under the lock because the sessions are looked up by id.
    for (uint64_t sid : g->eventSessions)
      if (RtpSession *s = directory.sessionLocked(sid)) s->cancelDigits(g->id);
  }
  g->eventSessions.clear();
  if (!g->branch.empty()) g->branch.remove();
  if (g->inband && --stream.inbandDtmf == 0) stream.setMicGate(true);
  // Cleared so a second stop does not decrement inbandDtmf again.
  g->inband = false;
}

// Plays a WAV file converted to the internal caps through packetSplitter and clocksync to the
// speakers and/or every session of the stream (target 0), and reports the end with
// VX_EVENT_PLAYER_END.
bool startPlayer(Engine &engine, SignalDirectory &directory, Stream &stream, const std::shared_ptr<Player> &p) {
  if (!stream.bin) return false;
  std::vector<RtpSession *> sessions =
      p->toRtp ? targetSessions(engine, directory, stream, 0) : std::vector<RtpSession *>{};
  p->branch.bin = stream.bin;
  const std::string prefix = stream.name(("play" + std::to_string(p->id)).c_str());
  GstElement *src = makeElement("filesrc", prefix + "file");
  GstElement *parse = makeElement("wavparse", prefix + "parse");
  if (parse) markPacedSender(parse);  // its thread reads the file out: as a generator's
  GstElement *convert = makeElement("audioconvert", prefix + "conv");
  GstElement *resample = makeElement("audioresample", prefix + "res");
  GstElement *caps = capsFilter(prefix + "caps", internalCaps());
  GstElement *split = packetSplitter(prefix + "split");
  GstElement *sync = makeElement("clocksync", prefix + "sync");
  if (src) g_object_set(src, "location", p->path.c_str(), nullptr);
  bool ok = p->branch.addChain({src, parse, convert, resample, caps, split, sync}) &&
            fanOut(p->branch, sync, prefix, p->toDevice ? stream.spkMixer.get() : nullptr, sessions);
  if (!ok) {
    p->branch.remove();
    return false;
  }
  // The file's time starts now, so the clock paces it from here.
  p->offsetPad = GstPtr<GstPad>(gst_element_get_static_pad(caps, "src"));
  // Shared with retimeFromNow; pausePlayer adds each pause's length to its delta.
  p->retime = std::make_shared<Retime>();
  retimeFromNow(engine, p->branch, p->offsetPad.get(), p->retime);
  const uint64_t pid = p->id, sid = stream.id;
  onEndOf(engine, p->branch, sync, [&engine, &directory, pid, sid] {
    std::shared_ptr<Stream> owner;
    // takePlayer removes the player, so an end that races a stop acts only once.
    std::shared_ptr<Player> player = directory.takePlayer(pid, owner);
    if (!player) return;
    if (owner) stopPlayer(*owner, *player);
    engine.postEvent(sid, VX_EVENT_PLAYER_END, static_cast<uintptr_t>(pid), 0);
  });
  p->branch.play();
  return true;
}

void pausePlayer(Engine &engine, Player &p, bool pause) {
  // Without offsetPad the player never started or has stopped, so there is nothing to pause.
  if (!p.offsetPad) return;
  if (pause && !p.pauseProbe.active()) {
    p.pausedAt = engine.runningTime();
    // A blocking probe that returns OK keeps the pad blocked, holding buffers back until it is
    // removed; pausedAt marks when the hold began.
    p.pauseProbe = PadProbe(
        p.offsetPad.get(), GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
        [](GstPad *, GstPadProbeInfo *, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
  } else if (!pause && p.pauseProbe.active()) {
    // What was held back plays from now on, not in a burst to catch up with the clock.
    p.retime->delta += static_cast<GstClockTimeDiff>(engine.runningTime() - p.pausedAt);
    // Removing the probe lets the held buffers flow, now shifted by the added delta.
    p.pauseProbe.remove();
  }
}

void stopPlayer(Stream &, Player &p) {
  p.pauseProbe.remove();
  // Dropping offsetPad makes later pausePlayer calls do nothing.
  p.offsetPad.reset();
  if (!p.branch.empty()) p.branch.remove();
}

// Mixes the stream's mic and speaker tees through leaky queues, resamples to 8000 for G.711 or
// kInternalRate for PCM16, encodes, and writes a WAV file behind a valve.
bool startRecorder(Stream &stream, Recorder &r) {
  if (!stream.bin) return false;
  r.branch.bin = stream.bin;
  const std::string prefix = stream.name(("rec" + std::to_string(r.id)).c_str());
  GstElement *micq = leakyQueue(prefix + "micq");
  GstElement *spkq = leakyQueue(prefix + "spkq");
  GstElement *mix = makeElement("audiomixer", prefix + "mix");
  if (mix) g_object_set(mix, "start-time-selection", 1, "ignore-inactive-pads", TRUE, nullptr);
  GstElement *convert = makeElement("audioconvert", prefix + "conv");
  GstElement *resample = makeElement("audioresample", prefix + "res");
  // Every format other than VX_RECORD_PCM16 is G.711: ULAW picks mulawenc, any other alawenc.
  // identity keeps the chain the same shape for PCM.
  const bool g711 = r.format != VX_RECORD_PCM16;
  GstElement *caps = capsFilter(prefix + "caps", internalCaps(g711 ? 8000 : kInternalRate));
  GstElement *encoder = g711 ? makeElement(r.format == VX_RECORD_ULAW ? "mulawenc" : "alawenc", prefix + "enc")
                             : makeElement("identity", prefix + "enc");
  // Kept so stopRecorder can open the valve before finishing.
  r.valve = makeElement("valve", prefix + "valve");
  GstElement *wav = makeElement("wavenc", prefix + "wav");
  GstElement *sink = makeElement("filesink", prefix + "file");
  // async FALSE keeps the sink from holding up the branch's state change; sync FALSE writes data
  // as it arrives.
  if (sink) g_object_set(sink, "location", r.path.c_str(), "async", FALSE, "sync", FALSE, nullptr);
  bool ok = r.branch.add(micq) && r.branch.add(spkq) &&
            r.branch.addChain({mix, convert, resample, caps, encoder, r.valve, wav, sink}) &&
            r.branch.linkFromTee(stream.mictee, micq) && r.branch.linkFromTee(stream.spktee, spkq) &&
            r.branch.linkToMixer(micq, mix) && r.branch.linkToMixer(spkq, mix);
  if (!ok) {
    r.branch.remove();
    r.valve = nullptr;
    return false;
  }
  r.branch.endPad = GstPtr<GstPad>(gst_element_get_static_pad(sink, "sink"));
  r.branch.wavFile = r.path;
  // G.711 uses 8 bits per sample at 8000 Hz, PCM16 16 bits at the internal rate.
  r.branch.wavFormat = g711 ? WavFormat{r.format == VX_RECORD_ULAW ? kWavMulaw : kWavAlaw, 8000, 8}
                            : WavFormat{kWavPcm, kInternalRate, 16};
  r.branch.play();
  return true;
}

void stopRecorder(Recorder &r) {
  // Never started, or already stopped: nothing to finish.
  if (r.branch.empty()) return;
  // The end of stream must pass the valve so the WAV header gets its final lengths.
  if (r.valve) g_object_set(r.valve, "drop", FALSE, nullptr);
  r.branch.finish();
  r.branch.remove();
  r.valve = nullptr;
}

}  // namespace vx::media
