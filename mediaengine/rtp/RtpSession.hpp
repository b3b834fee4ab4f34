#pragma once
// An RTP session of a stream: our own RTP and RTCP sockets (even port, RTCP next), handed to
// udpsrc/multiudpsink so RTP leaves from the port it arrives on; an rtpbin for jitter buffer and
// RTCP; the send chain (microphone with side inputs mixed in → coder → payloader → pacer →
// telephone-event mux) and the receive chains
// (one per incoming payload, built as the payloads appear). Only the peer's packets reach rtpbin, one
// SSRC at a time (SourceFilter); a NATed peer's real address is learned from its packets.
#include <gio/gio.h>
#include <gst/gst.h>
#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediaengine/engine/Branch.hpp"
#include "mediaengine/engine/Engine.hpp"
#include "mediaengine/engine/PadProbe.hpp"
#include "mediaengine/engine/SignalHookup.hpp"
#include "mediaengine/rtp/SessionDirectory.hpp"
#include "mediaengine/rtp/SourceFilter.hpp"
#include "mediaengine/rtp/Srtp.hpp"

namespace vx::media {

class Stream;
class InlineMixer;
struct Coder;

// Binds an even RTP port and the RTCP port above it in [portMin, portMax] (0 and 0: the engine's range).
struct BoundPair {
  int rtpFd = -1, rtcpFd = -1;
  int port = 0;
};
int bindPortPair(const std::string &address, int portMin, int portMax, BoundPair &pair);

// A telephone event a session's detector heard in the received audio, reported to its stream (an
// element message of the engine's, see Engine::routeElementMessages).
inline constexpr const char *kDigitHeardMessage = "dtmf-event";
void reportDigitHeard(Engine &engine, SessionDirectory &sessions, const GstStructure *message, const char *source);

class RtpSession {
 public:
  RtpSession(Engine &owner, SessionDirectory &openSessions, uint64_t sessionId, uint64_t ownerStream)
      : engine(owner), sessions(openSessions), id(sessionId), streamId(ownerStream) {}
  ~RtpSession();

  Engine &engine;
  SessionDirectory &sessions;  // where this session is found while open
  const uint64_t id, streamId;

  // Fixed at open.
  std::string localAddress;
  int localPort = 0;
  GSocket *rtpSocket = nullptr, *rtcpSocket = nullptr;  // owned; closed by closeSockets

  // Under Engine::mutex_.
  int coder = VX_CODER_PCMU;
  int packetMs = 20;
  int payloadType = 0;
  std::string fmtp;
  int eventInPt = -1, eventOutPt = -1;
  std::map<int, int> inputPayloads;  // payload type -> coder
  int tos = 0;
  bool micRouted = true;
  std::vector<uint64_t> bridged;  // sessions of the stream this one is connected to
  int natRefresh = 0;
  std::string natAddress;
  SrtpKeys srtpKeys;  // what the next build encrypts with

  // Read by streaming threads.
  std::atomic<bool> receiving{false}, sending{false};
  std::atomic<bool> firstMedia{false};
  std::mutex peerMutex;  // guards the peers, the source filter, the RTCP latch and the pt map copy below
  Peer rtpPeer, rtcpPeer;  // where our RTP and RTCP go
  Peer rtcpSignalled;      // where signalling said the peer's RTCP comes from
  SourceFilter sources;    // which received RTP is the peer's
  bool rtcpLatched = false;
  std::map<int, int> ptMap;  // payload type -> coder, read by the jitter buffer's pt-map request

  // Worker thread only.
  bool built = false;
  Stream *stream = nullptr;
  Branch graph;  // every element of the session
  Srtp srtp;     // rtpbin's encoder and decoder while SRTP is on; its drop count outlives rebuilds
  // Our probes on the graph's pads and handlers of rtpbin's signals: they point to this session, so
  // they go with the graph, not with whatever still holds a pad or rtpbin.
  std::vector<PadProbe> probes;
  std::vector<SignalHookup> hookups;
  GstElement *rtpbin = nullptr, *rtpSink = nullptr, *rtcpSink = nullptr, *recvtee = nullptr, *recvin = nullptr,
             *dtmfmux = nullptr, *dtmfsrc = nullptr, *micin = nullptr;
  struct EventSource {
    int payloadType = -1;
    guint ssrc = 0;  // the audio's: events belong to the same source
  } eventSource;     // how addEventSource makes the telephone-event source
  std::shared_ptr<InlineMixer> sendMixer;      // signals and bridged audio into the microphone's packets
  std::map<uint64_t, Branch> bridgeBranches;  // other session id -> our recvtee into its send mixer
  std::map<std::string, Branch> decoders;     // by rtpbin's pad: one per received source and payload
  std::vector<Branch> retired;                // decoders whose source rtpbin let go of, removed on the worker
  int decoderCount = 0;
  std::mutex graphMutex;  // guards `closing`, `decoders` and `retired` against the pad threads
  bool closing = false;
  guint keepAliveTimer = 0;
  // Telephone events waiting to be sent, in order (worker thread).
  struct Digit {
    uint64_t generator;
    int event;
    int durationMs;
    std::function<void()> sent;  // once its end and the gap after it are sent (worker thread)
  };
  std::vector<Digit> digits;
  Digit playingDigit{};
  bool digitPlaying = false;
  bool digitEnding = false;  // its end is sent, the gap before the next digit runs
  guint digitTimer = 0;

  // What the filter reads of a received packet (in clear with SRTP too).
  struct RtpHeader {
    int payloadType;
    uint16_t sequence;
    uint32_t ssrc;
  };

  bool build(Stream &owner);
  void teardown();
  void closeSockets();
  void applyPeers();
  void applyTos(int value);
  void applyMicRouting(bool routed);
  void connectTo(RtpSession &other);
  void disconnectFrom(uint64_t otherId);
  void queueDigit(uint64_t generator, int event, int durationMs, std::function<void()> sent);
  void cancelDigits(uint64_t generator);
  void restartKeepAlive(int refreshSeconds);

  std::string name(const char *part) const;

 private:
  bool addEventSource();
  void nextDigit();
  void endDigit();
  void sendDigitEvent(GstStructure *event);
  // Received RTP in clear: the source filter decides at once.
  static GstPadProbeReturn onRtpIn(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static GstPadProbeReturn onRtcpIn(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  // With SRTP, packets are only screened before authentication; the filter decides, and learns,
  // from those that passed it (onRtpAuthenticated, and onRtcpIn behind the decoder).
  static GstPadProbeReturn onSrtpIn(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static GstPadProbeReturn onSrtcpIn(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static GstPadProbeReturn onRtpAuthenticated(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static GstPadProbeReturn onRtpOut(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static void onPadAdded(GstElement *rtpbin, GstPad *pad, gpointer self);
  static void onPadRemoved(GstElement *rtpbin, GstPad *pad, gpointer self);
  // Frees, on the worker thread, what rtpbin built for a source the filter no longer hears.
  void releaseSource(uint32_t ssrc);
  void removeRetired();
  // Probes on what leaves SRTP's decoder, once rtpbin made it.
  bool watchAuthenticated();
  // Whether a received packet is the peer's; updates where ours go when the peer moved.
  bool admitRtp(GstBuffer *buffer, uint32_t ssrc, uint16_t sequence);
  // admitRtp, and the first packet taken is reported.
  bool takeRtp(GstBuffer *buffer, const RtpHeader &header);
  bool screen(GstBuffer *buffer, bool rtcp);
  bool admitRtcp(GstBuffer *buffer);
  bool addDecoder(Branch &b, const Coder &payload, GstElement *depayloader, const std::string &n, bool detectDigits);
  static GstCaps *onPtMap(GstElement *rtpbin, guint session, guint pt, gpointer self);
};

}  // namespace vx::media
