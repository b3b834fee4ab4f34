#pragma once
// SRTP of an RTP session: srtpenc and srtpdec handed to rtpbin as its encoder and decoder, so RTP
// and RTCP leave encrypted and only packets that pass authentication and the replay check reach
// the jitter buffer and the decoders. The ones dropped are counted for the session's life, and the
// decoder's state for sources that never authenticate is let go (see SrtpSources).
#include <gst/gst.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "mediaengine/engine/PadProbe.hpp"
#include "mediaengine/engine/SignalHookup.hpp"
#include "mediaengine/include/VXSSip.h"
#include "mediaengine/rtp/SrtpSources.hpp"

namespace vx::media {

struct SrtpKeys {
  int suite = VX_SRTP_NONE;
  std::array<std::uint8_t, VX_SRTP_KEY_BYTES> send{}, receive{};
  bool operator==(const SrtpKeys &) const = default;
};

class Srtp {
 public:
  Srtp();
  ~Srtp();
  // Before rtpbin's pads are requested (worker thread); keys stay fixed while the graph lives.
  void attach(GstElement *rtpbin, const SrtpKeys &keys);
  // When the graph goes: rtpbin owns and frees the elements.
  void detach();
  bool active() const { return keys_.suite != VX_SRTP_NONE; }
  // The decoder rtpbin asked for, once its receive pads are requested (worker thread).
  GstElement *decoder() const { return decoder_; }
  unsigned long dropped() const;

  static bool validSuite(int suite);
  // Whether this machine's GStreamer has the SRTP elements. Without them rtpbin would pass the
  // packets through in clear, so keys are refused instead.
  static bool available();

 private:
  static GstElement *onRtpEncoder(GstElement *rtpbin, guint session, gpointer self);
  static GstElement *onRtcpEncoder(GstElement *rtpbin, guint session, gpointer self);
  static GstElement *onDecoder(GstElement *rtpbin, guint session, gpointer self);
  static GstCaps *onRequestKey(GstElement *decoder, guint ssrc, gpointer self);
  // On the decoder's pads, RTP's and RTCP's: the SSRC sits at `ssrcAt` in either header, and only
  // RTP's thread may clear the decoder (see SrtpSources).
  template <gsize ssrcAt, bool mayClear>
  static GstPadProbeReturn onEncrypted(GstPad *, GstPadProbeInfo *, gpointer self);
  template <gsize ssrcAt>
  static GstPadProbeReturn onDecrypted(GstPad *, GstPadProbeInfo *, gpointer self);
  GstElement *element(GstElement *&slot, const char *factory);
  GstElement *encoderWith(const char *sinkPad, guint session);
  void configureEncoder(GstElement *encoder) const;
  void watchDecoder(GstElement *decoder);
  bool arriving(GstElement *decoder, uint32_t ssrc, bool mayClear);
  void authenticated(uint32_t ssrc);
  void clearDecoder(GstElement *decoder);

  SrtpKeys keys_;  // worker thread writes it while no streaming thread runs; then read only
  GstElement *encoder_ = nullptr, *decoder_ = nullptr;  // owned by rtpbin; worker thread
  // Our handlers of rtpbin's and the decoder's signals and probes on the decoder's pads, all pointing
  // to this object: they go when it detaches. Worker thread.
  std::vector<SignalHookup> hookups_;
  std::vector<PadProbe> probes_;
  // Packets into the decoder and out of it: the difference is what failed (exact once none is in flight).
  std::atomic<unsigned long> received_{0}, passed_{0};
  // Taken by the decoder's RTP and RTCP streaming threads, also inside the decoder's key requests;
  // never held while the decoder is called.
  std::mutex sourcesMutex_;
  SrtpSources sources_;  // guarded by sourcesMutex_
  // The source last authenticated, -1 for none: most packets come from it and need no lock.
  std::atomic<int64_t> lastAuthenticated_{-1};
};

}  // namespace vx::media
