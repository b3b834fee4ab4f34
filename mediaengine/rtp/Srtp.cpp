/*
 * Wires srtpenc and srtpdec into rtpbin through its encoder and decoder request signals, keyed
 * from the SrtpKeys given to attach, and watches the decoder's pads to count packets and track
 * remote SSRCs. attach resets all per-graph state and connects the handlers; rtpbin's requests
 * then create one shared encoder and one shared decoder, set the encoder's key and suite, and hook
 * the decoder's request-key signal and four buffer probes. The probes consult SrtpSources under
 * sourcesMutex_: an encrypted packet passes, is dropped, or first makes the decoder clear after
 * its rollover counters are saved, and a decrypted packet marks its source authenticated. detach
 * drops handlers and probes and wipes the key bytes.
 */
#include "mediaengine/rtp/Srtp.hpp"

#include <string.h>

#include <memory>
#include <optional>
#include <string>

#include "mediaengine/engine/Engine.hpp"

namespace vx::media {

namespace {

// Maps a suite constant to the names srtpenc and srtpdec take for cipher and authentication, set
// by name through gst_util_set_object_arg and as caps strings.
struct SuiteNames {
  int suite;
  const char *cipher;
  const char *rtpAuth;
  const char *rtcpAuth;  // SRTCP keeps the 80-bit tag with either suite
};

// The suites known here: validSuite accepts these plus VX_SRTP_NONE, and configureEncoder expects
// keys_.suite to have an entry in this table.
constexpr SuiteNames kSuites[] = {
    {VX_SRTP_AES_CM_128_HMAC_SHA1_80, "aes-128-icm", "hmac-sha1-80", "hmac-sha1-80"},
    {VX_SRTP_AES_CM_128_HMAC_SHA1_32, "aes-128-icm", "hmac-sha1-32", "hmac-sha1-80"},
};

// Linear search; any other value, VX_SRTP_NONE included, gives nullptr.
const SuiteNames *namesOf(int suite) {
  for (const SuiteNames &s : kSuites)
    if (s.suite == suite) return &s;
  return nullptr;
}

// Copies the key bytes into a new buffer that the caller unrefs once it has been set on the
// element or put in caps.
GstBuffer *keyBuffer(const std::array<std::uint8_t, VX_SRTP_KEY_BYTES> &key) {
  return gst_buffer_new_memdup(key.data(), key.size());
}

// SRTP and SRTCP leave their headers in clear: the SSRC is readable before authentication.
constexpr gsize kRtpSsrcAt = 8, kRtcpSsrcAt = 4;

// Reads the SSRC as four big-endian bytes at `offset`, e.g. 0x01 0x02 0x03 0x04 gives 0x01020304.
// A buffer too short for them gives nullopt, and the probes then let the packet through untracked.
std::optional<uint32_t> ssrcOf(GstBuffer *buffer, gsize offset) {
  guint8 bytes[4];
  // gst_buffer_extract returns how many bytes it copied, fewer than four when the buffer ends
  // first.
  if (gst_buffer_extract(buffer, offset, bytes, sizeof bytes) != sizeof bytes) return std::nullopt;
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

// sources_ gets kMaxPendingSrtpSources as its limit of unauthenticated SSRCs before a clear.
Srtp::Srtp() : sources_(kMaxPendingSrtpSources) {}

// The keys do not outlive their use in this object's memory.
Srtp::~Srtp() { ::explicit_bzero(&keys_, sizeof keys_); }

bool Srtp::validSuite(int suite) { return suite == VX_SRTP_NONE || namesOf(suite) != nullptr; }

// Both factories must exist; each lookup returns a reference, released at once.
bool Srtp::available() {
  for (const char *name : {"srtpenc", "srtpdec"}) {
    GstElementFactory *factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
  }
  return true;
}

// The keys are stored even when the suite is NONE, so active() reflects this call; pointers and
// source tracking are reset so a new graph starts from nothing. Both decoder signals go to
// onDecoder because one srtpdec serves RTP and RTCP.
void Srtp::attach(GstElement *rtpbin, const SrtpKeys &keys) {
  keys_ = keys;
  encoder_ = decoder_ = nullptr;
  {
    std::lock_guard lock(sourcesMutex_);
    sources_.reset();
  }
  // -1 lies outside uint32_t's range, so the lock-free checks never match it against a real SSRC.
  lastAuthenticated_ = -1;
  if (!rtpbin || !active()) return;
  hookups_.emplace_back(rtpbin, "request-rtp-encoder", G_CALLBACK(onRtpEncoder), this);
  hookups_.emplace_back(rtpbin, "request-rtcp-encoder", G_CALLBACK(onRtcpEncoder), this);
  hookups_.emplace_back(rtpbin, "request-rtp-decoder", G_CALLBACK(onDecoder), this);
  hookups_.emplace_back(rtpbin, "request-rtcp-decoder", G_CALLBACK(onDecoder), this);
}

// Hookups and probes go first so no handler still refers to this object; the elements belong to
// rtpbin and are only forgotten. The suite stays, so active() keeps its answer.
void Srtp::detach() {
  hookups_.clear();
  probes_.clear();
  encoder_ = decoder_ = nullptr;
  ::explicit_bzero(keys_.send.data(), keys_.send.size());
  ::explicit_bzero(keys_.receive.data(), keys_.receive.size());
}

// Packets into the decoder minus packets out of it; whenever passed exceeds received the result is
// 0 rather than a wrapped value.
unsigned long Srtp::dropped() const {
  const unsigned long passed = passed_.load();
  const unsigned long received = received_.load();
  return received > passed ? received - passed : 0;
}

// rtpbin asks once for RTP and once for RTCP: one element serves both, and each answer hands
// rtpbin a reference of its own.
GstElement *Srtp::element(GstElement *&slot, const char *factory) {
  // A later request gets a new reference of its own; the first returns the newly made element, and
  // slot keeps only a borrowed pointer.
  if (slot) return GST_ELEMENT(gst_object_ref(slot));
  // If the factory is missing this is nullptr and slot stays empty, so the next request tries
  // again.
  slot = gst_element_factory_make(factory, nullptr);
  return slot;
}

// rtpbin looks for the encoder's source pad before it asks for the sink pad: the sink is asked
// for here, which makes the source.
GstElement *Srtp::encoderWith(const char *sinkPad, guint session) {
  // Checked before element() fills encoder_, so only the request that creates the encoder sets its
  // key and suite.
  const bool fresh = encoder_ == nullptr;
  GstElement *encoder = element(encoder_, "srtpenc");
  if (!encoder) return nullptr;
  if (fresh) configureEncoder(encoder);
  // E.g. "rtp_sink_" with session 0 gives "rtp_sink_0"; the pad reference is released at once,
  // since only its existence is needed.
  const std::string name = sinkPad + std::to_string(session);
  if (GstPad *pad = gst_element_request_pad_simple(encoder, name.c_str())) gst_object_unref(pad);
  return encoder;
}

GstElement *Srtp::onRtpEncoder(GstElement *, guint session, gpointer self) {
  return static_cast<Srtp *>(self)->encoderWith("rtp_sink_", session);
}

GstElement *Srtp::onRtcpEncoder(GstElement *, guint session, gpointer self) {
  return static_cast<Srtp *>(self)->encoderWith("rtcp_sink_", session);
}

// Session is ignored: one decoder for every request, and only the request that creates it connects
// request-key and the probes, so none is added twice.
GstElement *Srtp::onDecoder(GstElement *, guint, gpointer self) {
  auto *s = static_cast<Srtp *>(self);
  const bool fresh = s->decoder_ == nullptr;
  GstElement *decoder = s->element(s->decoder_, "srtpdec");
  if (decoder && fresh) {
    s->hookups_.emplace_back(decoder, "request-key", G_CALLBACK(onRequestKey), s);
    s->watchDecoder(decoder);
  }
  return decoder;
}

void Srtp::configureEncoder(GstElement *encoder) const {
  const SuiteNames *names = namesOf(keys_.suite);
  GstBuffer *key = keyBuffer(keys_.send);
  g_object_set(encoder, "key", key, nullptr);
  gst_buffer_unref(key);
  gst_util_set_object_arg(G_OBJECT(encoder), "rtp-cipher", names->cipher);
  gst_util_set_object_arg(G_OBJECT(encoder), "rtcp-cipher", names->cipher);
  gst_util_set_object_arg(G_OBJECT(encoder), "rtp-auth", names->rtpAuth);
  gst_util_set_object_arg(G_OBJECT(encoder), "rtcp-auth", names->rtcpAuth);
}

// Every source the peer sends from is decrypted with the peer's key from signalling; one asking
// again after a clear resumes with the rollover counter it had.
GstCaps *Srtp::onRequestKey(GstElement *, guint ssrc, gpointer self) {
  // Runs in a decoder streaming thread whenever the decoder needs a key for an SSRC, including
  // after each clear.
  auto *s = static_cast<Srtp *>(self);
  const SuiteNames *names = namesOf(s->keys_.suite);
  // Without suite names the signal gets no caps.
  if (!names) return nullptr;
  std::optional<uint32_t> rollover;
  {
    std::lock_guard lock(s->sourcesMutex_);
    // Read under the lock because both streaming threads change sources_.
    rollover = s->sources_.rolloverOf(ssrc);
  }
  GstBuffer *key = keyBuffer(s->keys_.receive);
  GstCaps *caps = gst_caps_new_simple("application/x-srtp", "srtp-key", GST_TYPE_BUFFER, key, "srtp-cipher",
                                      G_TYPE_STRING, names->cipher, "srtp-auth", G_TYPE_STRING, names->rtpAuth,
                                      "srtcp-cipher", G_TYPE_STRING, names->cipher, "srtcp-auth", G_TYPE_STRING,
                                      names->rtcpAuth, nullptr);
  gst_buffer_unref(key);
  // Only a source that authenticated before a clear has a saved counter; it then resumes from the
  // value clearDecoder read instead of restarting its count.
  if (rollover) gst_caps_set_simple(caps, "roc", G_TYPE_UINT, *rollover, nullptr);
  return caps;
}

// Sink pads see encrypted packets and source pads decrypted ones; only the RTP sink may clear. A
// pad that is not found is skipped.
void Srtp::watchDecoder(GstElement *decoder) {
  const struct {
    const char *pad;
    GstPadProbeCallback probe;
  } watches[] = {{"rtp_sink", onEncrypted<kRtpSsrcAt, true>},
                 {"rtcp_sink", onEncrypted<kRtcpSsrcAt, false>},
                 {"rtp_src", onDecrypted<kRtpSsrcAt>},
                 {"rtcp_src", onDecrypted<kRtcpSsrcAt>}};
  for (const auto &w : watches) {
    GstPtr<GstPad> p(gst_element_get_static_pad(decoder, w.pad));
    if (p) probes_.emplace_back(p.get(), GST_PAD_PROBE_TYPE_BUFFER, w.probe, this, nullptr);
  }
}

// The decoder is called outside our lock, which its key requests take.
bool Srtp::arriving(GstElement *decoder, uint32_t ssrc, bool mayClear) {
  // Fast path for the usual case; ssrc widens to int64_t, so -1 never matches.
  if (lastAuthenticated_.load(std::memory_order_relaxed) == ssrc) return true;
  SrtpSources::Verdict verdict;
  {
    std::lock_guard lock(sourcesMutex_);
    verdict = sources_.arriving(ssrc, mayClear);
  }
  // A drop happens only on RTCP's sink, which may not clear, once the pending set is full.
  if (verdict == SrtpSources::Verdict::clear) clearDecoder(decoder);
  return verdict != SrtpSources::Verdict::drop;
}

// Runs in RTP's thread, so no RTP packet moves a rollover counter between the read and the clear.
void Srtp::clearDecoder(GstElement *decoder) {
  GstStructure *read = nullptr;
  // The stats hold a "streams" array of per-SSRC structures; each ssrc/roc pair is offered to
  // keepRollover, which keeps only authenticated sources.
  g_object_get(decoder, "stats", &read, nullptr);
  const std::unique_ptr<GstStructure, decltype(&gst_structure_free)> stats(read, gst_structure_free);
  const GValue *streams = stats ? gst_structure_get_value(stats.get(), "streams") : nullptr;
  if (streams && GST_VALUE_HOLDS_ARRAY(streams)) {
    std::lock_guard lock(sourcesMutex_);
    for (guint i = 0; i < gst_value_array_get_size(streams); ++i) {
      const GValue *stream = gst_value_array_get_value(streams, i);
      const GstStructure *fields = GST_VALUE_HOLDS_STRUCTURE(stream) ? gst_value_get_structure(stream) : nullptr;
      guint ssrc = 0, rollover = 0;
      if (fields && gst_structure_get_uint(fields, "ssrc", &ssrc) && gst_structure_get_uint(fields, "roc", &rollover))
        sources_.keepRollover(ssrc, rollover);
    }
  }
  // Emitted only after the counters are saved; the next packet of each source then raises
  // request-key, where onRequestKey returns its saved counter.
  g_signal_emit_by_name(decoder, "clear-keys");
}

void Srtp::authenticated(uint32_t ssrc) {
  // Repeated packets of the same source skip the lock; the store follows the update, so the fast
  // path sees only sources already recorded as proven.
  if (lastAuthenticated_.load(std::memory_order_relaxed) == ssrc) return;
  {
    std::lock_guard lock(sourcesMutex_);
    sources_.authenticated(ssrc);
  }
  lastAuthenticated_.store(ssrc, std::memory_order_relaxed);
}

template <gsize ssrcAt, bool mayClear>
GstPadProbeReturn Srtp::onEncrypted(GstPad *pad, GstPadProbeInfo *info, gpointer self) {
  auto *s = static_cast<Srtp *>(self);
  // Counted before the SSRC is read, so packets too short for one count too; GST_PAD_PARENT(pad)
  // is the decoder passed on to arriving.
  s->received_.fetch_add(1);
  std::optional<uint32_t> ssrc = ssrcOf(GST_PAD_PROBE_INFO_BUFFER(info), ssrcAt);
  return !ssrc || s->arriving(GST_PAD_PARENT(pad), *ssrc, mayClear) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

template <gsize ssrcAt>
GstPadProbeReturn Srtp::onDecrypted(GstPad *, GstPadProbeInfo *info, gpointer self) {
  auto *s = static_cast<Srtp *>(self);
  // A buffer on a source pad has been let through by the decoder, so its SSRC counts as
  // authenticated.
  s->passed_.fetch_add(1);
  if (std::optional<uint32_t> ssrc = ssrcOf(GST_PAD_PROBE_INFO_BUFFER(info), ssrcAt)) s->authenticated(*ssrc);
  return GST_PAD_PROBE_OK;
}

}  // namespace vx::media
