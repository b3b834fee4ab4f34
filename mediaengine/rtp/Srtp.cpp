#include "mediaengine/rtp/Srtp.hpp"

#include <string.h>

#include <string>

namespace vx::media {

namespace {

struct SuiteNames {
  int suite;
  const char *cipher;
  const char *rtpAuth;
  const char *rtcpAuth;  // SRTCP keeps the 80-bit tag with either suite
};

constexpr SuiteNames kSuites[] = {
    {VX_SRTP_AES_CM_128_HMAC_SHA1_80, "aes-128-icm", "hmac-sha1-80", "hmac-sha1-80"},
    {VX_SRTP_AES_CM_128_HMAC_SHA1_32, "aes-128-icm", "hmac-sha1-32", "hmac-sha1-80"},
};

const SuiteNames *namesOf(int suite) {
  for (const SuiteNames &s : kSuites)
    if (s.suite == suite) return &s;
  return nullptr;
}

GstBuffer *keyBuffer(const std::array<std::uint8_t, VX_SRTP_KEY_BYTES> &key) {
  return gst_buffer_new_memdup(key.data(), key.size());
}

}  // namespace

// The keys do not outlive their use in this object's memory.
Srtp::~Srtp() { ::explicit_bzero(&keys_, sizeof keys_); }

bool Srtp::validSuite(int suite) { return suite == VX_SRTP_NONE || namesOf(suite) != nullptr; }

bool Srtp::available() {
  for (const char *name : {"srtpenc", "srtpdec"}) {
    GstElementFactory *factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
  }
  return true;
}

void Srtp::attach(GstElement *rtpbin, const SrtpKeys &keys) {
  keys_ = keys;
  encoder_ = decoder_ = nullptr;
  if (!rtpbin || !active()) return;
  g_signal_connect(rtpbin, "request-rtp-encoder", G_CALLBACK(onRtpEncoder), this);
  g_signal_connect(rtpbin, "request-rtcp-encoder", G_CALLBACK(onRtcpEncoder), this);
  g_signal_connect(rtpbin, "request-rtp-decoder", G_CALLBACK(onDecoder), this);
  g_signal_connect(rtpbin, "request-rtcp-decoder", G_CALLBACK(onDecoder), this);
}

void Srtp::detach() {
  encoder_ = decoder_ = nullptr;
  ::explicit_bzero(keys_.send.data(), keys_.send.size());
  ::explicit_bzero(keys_.receive.data(), keys_.receive.size());
}

unsigned long Srtp::dropped() const {
  const unsigned long passed = passed_.load();
  const unsigned long received = received_.load();
  return received > passed ? received - passed : 0;
}

// rtpbin asks once for RTP and once for RTCP: one element serves both, and each answer hands
// rtpbin a reference of its own.
GstElement *Srtp::element(GstElement *&slot, const char *factory) {
  if (slot) return GST_ELEMENT(gst_object_ref(slot));
  slot = gst_element_factory_make(factory, nullptr);
  return slot;
}

// rtpbin looks for the encoder's source pad before it asks for the sink pad: the sink is asked
// for here, which makes the source.
GstElement *Srtp::encoderWith(const char *sinkPad, guint session) {
  const bool fresh = encoder_ == nullptr;
  GstElement *encoder = element(encoder_, "srtpenc");
  if (!encoder) return nullptr;
  if (fresh) configureEncoder(encoder);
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

GstElement *Srtp::onDecoder(GstElement *, guint, gpointer self) {
  auto *s = static_cast<Srtp *>(self);
  const bool fresh = s->decoder_ == nullptr;
  GstElement *decoder = s->element(s->decoder_, "srtpdec");
  if (decoder && fresh) {
    g_signal_connect(decoder, "request-key", G_CALLBACK(onRequestKey), s);
    s->countDecoder(decoder);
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

// Every source the peer sends from is decrypted with the peer's key from signalling.
GstCaps *Srtp::onRequestKey(GstElement *, guint, gpointer self) {
  auto *s = static_cast<Srtp *>(self);
  const SuiteNames *names = namesOf(s->keys_.suite);
  if (!names) return nullptr;
  GstBuffer *key = keyBuffer(s->keys_.receive);
  GstCaps *caps = gst_caps_new_simple("application/x-srtp", "srtp-key", GST_TYPE_BUFFER, key, "srtp-cipher",
                                      G_TYPE_STRING, names->cipher, "srtp-auth", G_TYPE_STRING, names->rtpAuth,
                                      "srtcp-cipher", G_TYPE_STRING, names->cipher, "srtcp-auth", G_TYPE_STRING,
                                      names->rtcpAuth, nullptr);
  gst_buffer_unref(key);
  return caps;
}

void Srtp::countDecoder(GstElement *decoder) {
  for (const char *pad : {"rtp_sink", "rtcp_sink"}) {
    GstPad *p = gst_element_get_static_pad(decoder, pad);
    if (p) gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, onEncrypted, this, nullptr);
    if (p) gst_object_unref(p);
  }
  for (const char *pad : {"rtp_src", "rtcp_src"}) {
    GstPad *p = gst_element_get_static_pad(decoder, pad);
    if (p) gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, onDecrypted, this, nullptr);
    if (p) gst_object_unref(p);
  }
}

GstPadProbeReturn Srtp::onEncrypted(GstPad *, GstPadProbeInfo *, gpointer self) {
  static_cast<Srtp *>(self)->received_.fetch_add(1);
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn Srtp::onDecrypted(GstPad *, GstPadProbeInfo *, gpointer self) {
  static_cast<Srtp *>(self)->passed_.fetch_add(1);
  return GST_PAD_PROBE_OK;
}

}  // namespace vx::media
