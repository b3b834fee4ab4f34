/*
 * Runs one RTP session of a stream: a bound RTP/RTCP port pair and a GStreamer graph inside the
 * stream's bin. On the send side, the gated microphone, with signals and bridged audio mixed in,
 * is encoded and paid, muxed with telephone events where the peer takes them, and leaves through
 * rtpbin to multiudpsinks. On the receive side, pad probes on the udpsrcs filter packets by sender
 * before rtpbin, or after SRTP authentication, and a decoder branch is built for each payload pad
 * rtpbin adds and feeds a funnel and tee toward the stream and bridges. engine.mutex_ guards
 * settings, peerMutex guards peers, the payload map and the source filter, and graphMutex guards
 * decoders, retired branches and the closing flag. build must succeed before teardown, and digits
 * play one at a time on engine timers.
 */
#include "mediaengine/rtp/RtpSession.hpp"

#include <arpa/inet.h>
#include <gio/gnetworking.h>
#include <gst/base/gstbasesrc.h>
#include <gst/net/gstnetaddressmeta.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>

#include "mediaengine/coders/CoderTable.hpp"
#include "mediaengine/engine/InlineMixer.hpp"
#include "mediaengine/engine/SendPacer.hpp"
#include "mediaengine/engine/Stream.hpp"

namespace vx::media {

namespace {

// Returns the bound fd, or -1 with the socket already closed when socket or bind fails.
int bindUdp(const in_addr &address, int port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = address;
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The encoding name is upper-cased, so "opus" becomes "OPUS". encoding-params is set only for more
// than one channel.
GstCaps *rtpCaps(int pt, const Coder &coder) {
  std::string name = coder.iana;
  for (char &c : name) c = static_cast<char>(g_ascii_toupper(c));
  GstCaps *caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "payload", G_TYPE_INT, pt,
                                      "clock-rate", G_TYPE_INT, coder.clockRate, "encoding-name", G_TYPE_STRING,
                                      name.c_str(), nullptr);
  if (coder.sdpChannels > 1)
    gst_caps_set_simple(caps, "encoding-params", G_TYPE_STRING, std::to_string(coder.sdpChannels).c_str(), nullptr);
  return caps;
}

bool linkPads(GstPad *src, GstPad *sink) { return src && sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK; }

bool linkToRequest(GstElement *from, const char *fromPad, GstElement *to, const char *requestName) {
  // The element keeps the pad it makes on request; only this function's reference is dropped after
  // linking.
  GstPad *sink = gst_element_request_pad_simple(to, requestName);
  GstPtr<GstPad> src(gst_element_get_static_pad(from, fromPad));
  bool ok = linkPads(src.get(), sink);
  if (sink) gst_object_unref(sink);
  return ok;
}

bool linkFromRequest(GstElement *from, const char *requestName, GstElement *to) {
  GstPad *src = gst_element_request_pad_simple(from, requestName);
  GstPtr<GstPad> sink(gst_element_get_static_pad(to, "sink"));
  bool ok = linkPads(src, sink.get());
  if (src) gst_object_unref(src);
  return ok;
}

}  // namespace

// An empty address binds to every interface, and 0/0 means the ephemeral range. The RTP port is
// even and RTCP takes the next one. For example, 5001..5010 gives first 5002 and 4 pairs: 5002,
// 5004, 5006 and 5008. A random starting pair spreads sessions, and the loop wraps through every
// pair until both ports of one bind.
int bindPortPair(const std::string &address, int portMin, int portMax, BoundPair &pair) {
  in_addr addr{};
  if (address.empty()) addr.s_addr = htonl(INADDR_ANY);
  else if (::inet_pton(AF_INET, address.c_str(), &addr) != 1) return VX_E_INVALIDARG;
  if (portMin == 0 && portMax == 0) {
    portMin = kEphemeralPortMin;
    portMax = kEphemeralPortMax;
  }
  if (portMin < 1 || portMax > 65535 || portMin >= portMax) return VX_E_INVALIDARG;
  // An odd minimum is rounded up to the next even port.
  const int first = portMin + (portMin & 1);
  const int pairs = (portMax - first + 1) / 2;  // even ports whose next port is still in range
  if (pairs <= 0) return VX_E_NOPORT;
  // One generator per thread, seeded once, so no lock is needed.
  static thread_local std::minstd_rand random{std::random_device{}()};
  const int start = static_cast<int>(random() % static_cast<unsigned>(pairs));
  for (int i = 0; i < pairs; ++i) {
    const int port = first + 2 * ((start + i) % pairs);
    int rtp = bindUdp(addr, port);
    if (rtp < 0) continue;
    int rtcp = bindUdp(addr, port + 1);
    if (rtcp < 0) {
      ::close(rtp);
      continue;
    }
    pair = {rtp, rtcp, port};
    return VX_OK;
  }
  return VX_E_NOPORT;
}

void reportDigitHeard(Engine &engine, SessionDirectory &sessions, const GstStructure *message, const char *source) {
  int number = -1;
  // Detector numbers 0..15 map to generator kinds 9..24, so 10 reports kind 19 ("*"). The session
  // is found from the id in the element's name.
  if (!gst_structure_get_int(message, "number", &number) || number < 0 || number > 15) return;
  uint64_t rtpId = idOfElementName(source, 'r');
  if (std::shared_ptr<RtpSession> session = sessions.session(rtpId))
    engine.postEvent(session->streamId, VX_EVENT_DTMF, static_cast<uintptr_t>(rtpId), 9 + number);
}

RtpSession::~RtpSession() { closeSockets(); }

// For example, id 3 and "rtpsink" give "r3-rtpsink". reportDigitHeard reads the session id back
// from names like this.
std::string RtpSession::name(const char *part) const { return "r" + std::to_string(id) + "-" + part; }

// Each socket is closed, unreferenced and set to null, so repeated calls do nothing.
void RtpSession::closeSockets() {
  for (GSocket **s : {&rtpSocket, &rtcpSocket}) {
    if (*s) {
      g_socket_close(*s, nullptr);
      g_object_unref(*s);
      *s = nullptr;
    }
  }
}

// Copies every setting it needs under engine.mutex_, then peerMutex in that order, so the graph is
// built without either lock. Returns false for an unknown coder or one without an encoder, and on
// any failure it undoes what it added.
bool RtpSession::build(Stream &owner) {
  stream = &owner;
  graph = Branch{};
  graph.bin = owner.bin;
  int jitter, pt, ms, outEvent;
  const Coder *coderRow;
  bool routed;
  SrtpKeys keys;
  {
    std::lock_guard lock(engine.mutex_);
    jitter = engine.config.jitterMs;
    coderRow = findCoder(coder);
    pt = payloadType;
    ms = packetMs;
    outEvent = eventOutPt;
    routed = micRouted;
    keys = srtpKeys;
    std::lock_guard peers(peerMutex);
    // Received payload types map to coders. The telephone-event type, when set, is added so
    // onPtMap and onPadAdded recognise it.
    ptMap = inputPayloads;
    if (eventInPt >= 0) ptMap[eventInPt] = VX_CODER_TELEPHONE_EVENT;
  }
  if (!coderRow || !*coderRow->encoder) return false;
  {
    std::lock_guard lock(graphMutex);
    // Cleared so that onPadAdded builds decoders again after an earlier teardown.
    closing = false;
  }
  // One SSRC is shared by the payloader and the telephone-event source, so digits travel in the
  // same RTP stream as the audio.
  const guint ssrc = g_random_int();

  rtpbin = makeElement("rtpbin", name("rtpbin"));
  GstElement *rtpSrc = makeElement("udpsrc", name("rtpsrc"));
  GstElement *rtcpSrc = makeElement("udpsrc", name("rtcpsrc"));
  rtpSink = makeElement("multiudpsink", name("rtpsink"));
  if (rtpSrc) markPacedSender(rtpSrc);
  rtcpSink = makeElement("multiudpsink", name("rtcpsink"));
  srtp.attach(rtpbin, keys);
  // The SRTP state picks both the udpsrc caps and which inbound probes are installed below.
  const bool secured = srtp.active();
  for (auto [src, sock, caps] : {std::tuple{rtpSrc, rtpSocket, secured ? "application/x-srtp" : "application/x-rtp"},
                                 std::tuple{rtcpSrc, rtcpSocket, secured ? "application/x-srtcp" : "application/x-rtcp"}}) {
    if (!src) continue;
    GstPtr<GstCaps> c(gst_caps_from_string(caps));
    // close-socket is FALSE because the session owns the sockets, and closeSockets closes them.
    g_object_set(src, "socket", sock, "close-socket", FALSE, "caps", c.get(), nullptr);
  }
  for (auto [sink, sock] : {std::pair{rtpSink, rtpSocket}, std::pair{rtcpSink, rtcpSocket}})
    if (sink) g_object_set(sink, "socket", sock, "close-socket", FALSE, "sync", FALSE, "async", FALSE, nullptr);
  if (rtpbin) {
    // The jitter buffer latency is the configured jitter in ms. Late packets are dropped, and the
    // number of remote sources is capped.
    g_object_set(rtpbin, "latency", static_cast<guint>(jitter), "drop-on-latency", TRUE, "max-streams",
                 kMaxRemoteSources, nullptr);
    hookups.emplace_back(rtpbin, "request-pt-map", G_CALLBACK(onPtMap), this);
    hookups.emplace_back(rtpbin, "pad-added", G_CALLBACK(onPadAdded), this);
    hookups.emplace_back(rtpbin, "pad-removed", G_CALLBACK(onPadRemoved), this);
    // The received audio is played out on time only if its threads wake on time: as the sender's.
    hookups.emplace_back(rtpbin, "new-jitterbuffer",
                         G_CALLBACK(+[](GstElement *, GstElement *jitterBuffer, guint, guint, gpointer) {
                           markPacedSender(jitterBuffer);
                         }),
                         nullptr);
  }
  bool ok = graph.add(rtpbin) && graph.add(rtpSrc) && graph.add(rtcpSrc) && graph.add(rtpSink) && graph.add(rtcpSink);

  // Send: the microphone (through a gate of its own, so routing can change while the call runs) with
  // signals and bridged audio mixed in, in the microphone's thread; coded, paid (and muxed with
  // telephone events where the peer takes them). The microphone chain never stops (silence stands in for a missing input), so the packets
  // leave at its pace: no mixer clock of the session's own.
  micin = makeElement("volume", name("micin"));
  // Only the microphone is gated. The send mixer below attaches after this element, so signals and
  // bridges still reach the peer when the microphone is not routed.
  if (micin) g_object_set(micin, "mute", !routed, nullptr);
  GstElement *resample = makeElement("audioresample", name("sendres"));
  GstElement *coderCaps = capsFilter(name("sendcaps"), internalCaps(coderRow->sampleRate));
  GstElement *encoder = makeElement(coderRow->encoder, name("enc"));
  GstElement *payloader = makeElement(coderRow->payloader, name("pay"));
  if (encoder && coderRow->encoderFrameMs > 0) g_object_set(encoder, "frame-size", coderRow->encoderFrameMs, nullptr);
  if (encoder && *coderRow->bitrateProperty)
    g_object_set(encoder, coderRow->bitrateProperty, static_cast<int>(coderRow->bandwidth), nullptr);
  if (payloader) {
    g_object_set(payloader, "pt", static_cast<guint>(pt), "ssrc", ssrc, nullptr);
    // Equal minimum and maximum ptime fix every packet at packetMs, for coders whose payloader
    // packs several frames.
    if (coderRow->payloaderPacksFrames)
      g_object_set(payloader, "max-ptime", static_cast<gint64>(ms) * GST_MSECOND, "min-ptime",
                   static_cast<gint64>(ms) * GST_MSECOND, nullptr);
  }
  // The microphone gives 16-bit mono, which every encoder takes: only the rate changes.
  ok = ok && graph.addChain({micin, resample, coderCaps, encoder, payloader});
  // Telephone events have a mux of their own, only where the peer takes them, and a source made
  // when the first digit is sent (see addEventSource).
  if (outEvent >= 0) {
    dtmfmux = makeElement("rtpdtmfmux", name("mux"));
    eventSource = EventSource{outEvent, ssrc};
    // The payloader takes an ordinary mux pad. The event source added later takes a priority pad,
    // so digits replace the audio while they play.
    ok = ok && graph.add(dtmfmux) && linkToRequest(payloader, "src", dtmfmux, "sink_%u") &&
         linkToRequest(dtmfmux, "src", rtpbin, "send_rtp_sink_0");
  } else {
    ok = ok && linkToRequest(payloader, "src", rtpbin, "send_rtp_sink_0");
  }
  if (ok) {
    GstPtr<GstPad> sendSrc(gst_element_get_static_pad(rtpbin, "send_rtp_src_0"));
    GstPtr<GstPad> sinkPad(gst_element_get_static_pad(rtpSink, "sink"));
    ok = linkPads(sendSrc.get(), sinkPad.get()) && linkFromRequest(rtpbin, "send_rtcp_src_0", rtcpSink);
    GstPtr<GstPad> gated(gst_element_get_static_pad(micin, "src"));
    sendMixer = InlineMixer::attach(graph, gated.get());
    // A packet leaves a fixed time after the start of its audio, whatever the packet time.
    GstPtr<GstPad> paySrc(gst_element_get_static_pad(payloader, "src"));
    // Packets are held until packetMs plus a margin after their audio began.
    paceSending(paySrc.get(), static_cast<GstClockTime>(ms + kSendPaceMarginMs) * GST_MSECOND);
    // Drops every outgoing packet while sending is off.
    probes.emplace_back(paySrc.get(), GST_PAD_PROBE_TYPE_BUFFER, onRtpOut, this, nullptr);
  }
  // Receive: the sockets into rtpbin; decoded payloads join recvin as they appear, in the jitter
  // buffer's thread, which carries them on to the speakers (see Stream::hear) and the bridges (each payload's decoder
  // has its own detector of in-band digits, see onPadAdded).
  if (ok) {
    GstPtr<GstPad> rtpOut(gst_element_get_static_pad(rtpSrc, "src"));
    GstPtr<GstPad> rtcpOut(gst_element_get_static_pad(rtcpSrc, "src"));
    // Plain RTP is admitted here before rtpbin. SRTP can only be screened by sender here, and it
    // is admitted after decryption in watchAuthenticated's probes.
    probes.emplace_back(rtpOut.get(), GST_PAD_PROBE_TYPE_BUFFER, secured ? onSrtpIn : onRtpIn, this, nullptr);
    probes.emplace_back(rtcpOut.get(), GST_PAD_PROBE_TYPE_BUFFER, secured ? onSrtcpIn : onRtcpIn, this, nullptr);
    ok = linkToRequest(rtpSrc, "src", rtpbin, "recv_rtp_sink_0") &&
         linkToRequest(rtcpSrc, "src", rtpbin, "recv_rtcp_sink_0") && (!secured || watchAuthenticated());
  }
  // Every decoder ends in the internal format: the funnel passes it on as it is.
  recvin = makeElement("funnel", name("recvin"));
  recvtee = makeElement("tee", name("recvtee"));
  // Lets received audio flow with no bridge linked to the tee.
  if (recvtee) g_object_set(recvtee, "allow-not-linked", TRUE, nullptr);
  ok = ok && graph.addChain({recvin, recvtee}) && owner.hear(graph, recvtee, id, name("heard")) &&
       graph.linkFromTee(owner.sendtee, micin);
  if (!ok) {
    // Signal hookups go first so that rtpbin cannot call into a half-dismantled session.
    hookups.clear();
    graph.remove();
    probes.clear();
    owner.unhear(id);
    srtp.detach();
    rtpbin = dtmfmux = nullptr;
    return false;
  }
  // The sinks get their destinations before the graph plays.
  applyPeers();
  graph.play();
  built = true;
  return true;
}

// Does nothing unless build succeeded. It leaves the session ready for another build.
void RtpSession::teardown() {
  if (!built) return;
  {
    std::lock_guard lock(graphMutex);
    // Set first so that an onPadAdded racing with teardown builds no new decoder.
    closing = true;
  }
  engine.removeTimer(keepAliveTimer);
  keepAliveTimer = 0;
  engine.removeTimer(digitTimer);
  digitTimer = 0;
  for (auto &[other, branch] : bridgeBranches) branch.remove();
  bridgeBranches.clear();
  // Stop the sources first so no new payload pad appears while the decoders go.
  for (GstElement *e : graph.elements)
    if (GST_IS_BASE_SRC(e)) {
      // The locked state keeps the sources in NULL when the bin's state changes later.
      gst_element_set_locked_state(e, TRUE);
      gst_element_set_state(e, GST_STATE_NULL);
    }
  std::map<std::string, Branch> gone;
  {
    std::lock_guard lock(graphMutex);
    // The decoders are taken out under the lock and removed outside it, because onPadAdded takes
    // the same lock from a streaming thread.
    gone.swap(decoders);
  }
  for (auto &[pad, b] : gone) b.remove();
  removeRetired();
  hookups.clear();  // the decoders are gone: no pad of rtpbin's need be followed any more
  graph.remove();
  probes.clear();  // no streaming thread runs them any more
  stream->unhear(id);
  srtp.detach();
  sendMixer.reset();
  rtpbin = rtpSink = rtcpSink = recvtee = recvin = dtmfmux = dtmfsrc = micin = nullptr;
  digits.clear();
  digitPlaying = digitEnding = false;
  built = false;
}

void RtpSession::applyPeers() {
  // Copies the peers under peerMutex and sets the sinks outside it. Each sink keeps at most one
  // destination. An empty address or a port of 0 leaves it with none, so nothing is sent there.
  if (!rtpSink) return;
  Peer rtp, rtcp;
  {
    std::lock_guard lock(peerMutex);
    rtp = rtpPeer;
    rtcp = rtcpPeer;
  }
  g_signal_emit_by_name(rtpSink, "clear");
  if (!rtp.address.empty() && rtp.port > 0) g_signal_emit_by_name(rtpSink, "add", rtp.address.c_str(), rtp.port);
  g_signal_emit_by_name(rtcpSink, "clear");
  if (!rtcp.address.empty() && rtcp.port > 0)
    g_signal_emit_by_name(rtcpSink, "add", rtcp.address.c_str(), rtcp.port);
}

void RtpSession::applyTos(int value) {
  const int v = value;
  if (rtpSocket) ::setsockopt(g_socket_get_fd(rtpSocket), IPPROTO_IP, IP_TOS, &v, sizeof v);
  if (rtcpSocket) ::setsockopt(g_socket_get_fd(rtcpSocket), IPPROTO_IP, IP_TOS, &v, sizeof v);
}

void RtpSession::applyMicRouting(bool routed) {
  if (micin) g_object_set(micin, "mute", !routed, nullptr);
}

// One direction only: this session's received audio enters the other session's send mixer. An
// existing bridge, or a session not built, is ignored. A failed link removes the half-built
// branch.
void RtpSession::connectTo(RtpSession &other) {
  if (!built || !other.built || bridgeBranches.count(other.id)) return;
  Branch &b = bridgeBranches[other.id];
  b.bin = graph.bin;
  GstElement *into = other.sendMixer->makeInput(b, name(("bridge" + std::to_string(other.id)).c_str()));
  if (into && b.linkFromTee(recvtee, into)) b.play();
  else {
    b.remove();
    bridgeBranches.erase(other.id);
  }
}

void RtpSession::disconnectFrom(uint64_t otherId) {
  auto it = bridgeBranches.find(otherId);
  if (it == bridgeBranches.end()) return;
  it->second.remove();
  bridgeBranches.erase(it);
}

namespace {

// The sender of a received packet, as the socket source saw it.
// Every packet passes here: the text is written on the stack (the sessions' sockets are IPv4).
std::optional<Peer> senderOf(GstBuffer *buffer) {
  // Gives nullopt when the buffer has no sender address or the sender is not IPv4.
  GstNetAddressMeta *meta = gst_buffer_get_net_address_meta(buffer);
  if (!meta || !G_IS_INET_SOCKET_ADDRESS(meta->addr)) return std::nullopt;
  auto *inet = G_INET_SOCKET_ADDRESS(meta->addr);
  GInetAddress *address = g_inet_socket_address_get_address(inet);
  char text[INET_ADDRSTRLEN];
  if (g_inet_address_get_family(address) != G_SOCKET_FAMILY_IPV4 ||
      !::inet_ntop(AF_INET, g_inet_address_to_bytes(address), text, sizeof text))
    return std::nullopt;
  return Peer{text, g_inet_socket_address_get_port(inet)};
}

}  // namespace

// The source filter judges the sender, SSRC and sequence. When it moves the peer, rtpPeer follows
// and the sinks are re-pointed outside the lock. An SSRC it lets go is cleared from rtpbin.
bool RtpSession::admitRtp(GstBuffer *buffer, uint32_t ssrc, uint16_t sequence) {
  std::optional<Peer> from = senderOf(buffer);
  if (!from) return false;
  SourceFilter::Verdict verdict;
  {
    std::lock_guard lock(peerMutex);
    verdict = sources.rtp(*from, ssrc, sequence, SourceFilter::Clock::now());
    if (verdict.peerChanged) rtpPeer = sources.peer();
  }
  if (verdict.peerChanged) applyPeers();
  if (verdict.releasedSsrc) releaseSource(*verdict.releasedSsrc);
  return verdict.accept;
}

bool RtpSession::admitRtcp(GstBuffer *buffer) {
  std::optional<Peer> from = senderOf(buffer);
  if (!from) return false;
  bool changed = false;
  {
    std::lock_guard lock(peerMutex);
    // Only the first accepted RTCP packet sets rtcpPeer. Later ones, even from another address,
    // leave it where it is.
    if (!sources.rtcp(*from, rtcpSignalled)) return false;
    if (!rtcpLatched) {
      rtcpLatched = true;
      changed = !(rtcpPeer == *from);
      rtcpPeer = *from;
    }
  }
  if (changed) applyPeers();
  return true;
}

void RtpSession::releaseSource(uint32_t ssrc) {
  // Runs later on the engine and captures the id rather than this, so a session destroyed or torn
  // down in between is skipped.
  engine.run([&sessions = sessions, sessionId = id, ssrc] {
    std::shared_ptr<RtpSession> self = sessions.session(sessionId);
    if (!self || !self->built || !self->rtpbin) return;
    // Clearing the SSRC makes rtpbin remove its pad. onPadRemoved moves the decoder to retired,
    // and the next line removes it.
    g_signal_emit_by_name(self->rtpbin, "clear-ssrc", 0u, static_cast<guint>(ssrc));
    self->removeRetired();
  });
}

void RtpSession::removeRetired() {
  std::vector<Branch> gone;
  {
    std::lock_guard lock(graphMutex);
    gone.swap(retired);
  }
  for (Branch &b : gone) b.remove();
}

namespace {

// Needs at least 12 bytes with version 2. Payload type is byte 1 without the marker bit, so 0xE0
// gives 96. Sequence is bytes 2-3 and SSRC bytes 8-11, big-endian. Packets with the keep-alive
// payload type are dropped like malformed ones.
std::optional<RtpSession::RtpHeader> rtpHeaderOf(GstBuffer *buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return std::nullopt;
  std::optional<RtpSession::RtpHeader> header;
  const uint8_t *d = map.data;
  if (map.size >= 12 && (d[0] >> 6) == 2)
    header = RtpSession::RtpHeader{d[1] & 0x7f, static_cast<uint16_t>(d[2] << 8 | d[3]),
                                   static_cast<uint32_t>(d[8]) << 24 | static_cast<uint32_t>(d[9]) << 16 |
                                       static_cast<uint32_t>(d[10]) << 8 | d[11]};
  gst_buffer_unmap(buffer, &map);
  if (header && header->payloadType == kKeepAlivePayloadType) return std::nullopt;
  return header;
}

GstPadProbeReturn verdict(bool pass) { return pass ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP; }

}  // namespace

bool RtpSession::takeRtp(GstBuffer *buffer, const RtpHeader &header) {
  if (!admitRtp(buffer, header.ssrc, header.sequence)) return false;
  // The exchange posts VX_EVENT_FIRST_MEDIA once per session, for the first admitted packet only.
  if (!firstMedia.exchange(true))
    engine.postEvent(streamId, VX_EVENT_FIRST_MEDIA, static_cast<uintptr_t>(id), header.payloadType);
  return true;
}

bool RtpSession::screen(GstBuffer *buffer, bool rtcp) {
  std::optional<Peer> from = senderOf(buffer);
  if (!from) return false;
  std::lock_guard lock(peerMutex);
  // Only the sender is checked here. The SSRC and sequence of SRTP are judged after authentication
  // by onRtpAuthenticated.
  return rtcp ? sources.rtcp(*from, rtcpSignalled) : sources.screen(*from, SourceFilter::Clock::now());
}

bool RtpSession::watchAuthenticated() {
  GstElement *decoder = srtp.decoder();
  if (!decoder) return false;
  GstPtr<GstPad> rtp(gst_element_get_static_pad(decoder, "rtp_src"));
  GstPtr<GstPad> rtcp(gst_element_get_static_pad(decoder, "rtcp_src"));
  if (!rtp || !rtcp) return false;
  // Decrypted RTP goes through the full admission. Decrypted RTCP goes through onRtcpIn, which
  // also latches the RTCP peer.
  probes.emplace_back(rtp.get(), GST_PAD_PROBE_TYPE_BUFFER, onRtpAuthenticated, this, nullptr);
  probes.emplace_back(rtcp.get(), GST_PAD_PROBE_TYPE_BUFFER, onRtcpIn, this, nullptr);
  return true;
}

GstPadProbeReturn RtpSession::onRtpIn(GstPad *, GstPadProbeInfo *info, gpointer self) {
  auto *s = static_cast<RtpSession *>(self);
  // While receiving is off, every packet is dropped before rtpbin.
  if (!s->receiving.load()) return GST_PAD_PROBE_DROP;
  GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  std::optional<RtpHeader> header = rtpHeaderOf(buffer);
  return verdict(header && s->takeRtp(buffer, *header));
}

GstPadProbeReturn RtpSession::onSrtpIn(GstPad *, GstPadProbeInfo *info, gpointer self) {
  auto *s = static_cast<RtpSession *>(self);
  if (!s->receiving.load()) return GST_PAD_PROBE_DROP;
  GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  return verdict(rtpHeaderOf(buffer) && s->screen(buffer, false));
}

// No receiving check here, because onSrtpIn already dropped packets while receiving was off.
GstPadProbeReturn RtpSession::onRtpAuthenticated(GstPad *, GstPadProbeInfo *info, gpointer self) {
  auto *s = static_cast<RtpSession *>(self);
  GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  std::optional<RtpHeader> header = rtpHeaderOf(buffer);
  return verdict(header && s->takeRtp(buffer, *header));
}

GstPadProbeReturn RtpSession::onRtcpIn(GstPad *, GstPadProbeInfo *info, gpointer self) {
  auto *s = static_cast<RtpSession *>(self);
  if (!s->receiving.load()) return GST_PAD_PROBE_DROP;
  return verdict(s->admitRtcp(GST_PAD_PROBE_INFO_BUFFER(info)));
}

GstPadProbeReturn RtpSession::onSrtcpIn(GstPad *, GstPadProbeInfo *info, gpointer self) {
  auto *s = static_cast<RtpSession *>(self);
  if (!s->receiving.load()) return GST_PAD_PROBE_DROP;
  return verdict(s->screen(GST_PAD_PROBE_INFO_BUFFER(info), true));
}

GstPadProbeReturn RtpSession::onRtpOut(GstPad *, GstPadProbeInfo *, gpointer self) {
  return static_cast<RtpSession *>(self)->sending.load() ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

GstCaps *RtpSession::onPtMap(GstElement *, guint, guint pt, gpointer self) {
  auto *s = static_cast<RtpSession *>(self);
  int coderId = -1;
  {
    std::lock_guard lock(s->peerMutex);
    auto it = s->ptMap.find(static_cast<int>(pt));
    if (it != s->ptMap.end()) coderId = it->second;
  }
  const Coder *coder = findCoder(coderId);
  // A payload type missing from ptMap, or one with an unknown coder, yields null caps.
  return coder ? rtpCaps(static_cast<int>(pt), *coder) : nullptr;
}

// The chain decoding one received payload into the session's received audio (recvin). Digits heard
// in that audio (in-band) are reported like telephone events, where the detector is installed and
// the peer has no telephone events to send them as (`detectDigits`). G.711 decodes to 16-bit mono at
// the detector's own rate: the detector looks at it in passing. Other coders feed it through a branch
// resampling to its rate.
bool RtpSession::addDecoder(Branch &b, const Coder &payload, GstElement *depayloader, const std::string &n,
                            bool detectDigits) {
  GstElement *decoder = makeElement(payload.decoder, name(("dec" + n).c_str()));
  GstElement *detect = detectDigits ? makeElement("dtmfdetect", name(("dtmfdetect" + n).c_str())) : nullptr;
  // At the detector's own rate the detector sits inline. At any other rate it gets a tee branch
  // resampled to that rate, ending in a fakesink.
  const bool inPassing = payload.sampleRate == kDetectorRate;
  std::vector<GstElement *> chain{depayloader, decoder};
  if (inPassing && detect) chain.push_back(detect);
  if (!inPassing) chain.push_back(makeElement("audioconvert", name(("decconv" + n).c_str())));
  GstElement *caps = capsFilter(name(("deccaps" + n).c_str()), internalCaps());
  chain.insert(chain.end(), {makeElement("audioresample", name(("decres" + n).c_str())), caps});
  bool ok = b.addChain(chain);
  if (ok) keepStreamOpen(caps);
  if (inPassing || !detect) return ok && b.linkToMixer(caps, recvin);
  // gst_object_ref_sink takes over the floating reference of an element that never joined a bin,
  // so the unref frees it.
  if (!ok) {  // a chain given to the branch owns its elements, the detector was not in it
    gst_object_ref_sink(detect);
    gst_object_unref(detect);
    return false;
  }
  GstElement *tee = makeElement("tee", name(("dectee" + n).c_str()));
  GstElement *detres = makeElement("audioresample", name(("detres" + n).c_str()));
  GstElement *detcaps = capsFilter(name(("detcaps" + n).c_str()), internalCaps(kDetectorRate));
  GstElement *detsink = makeElement("fakesink", name(("detsink" + n).c_str()));
  if (detres) g_object_set(detres, "quality", kDetectorResampleQuality, nullptr);
  if (detsink) g_object_set(detsink, "sync", FALSE, "async", FALSE, nullptr);
  return b.addChain({detres, detcaps, detect, detsink}) && b.add(tee) && gst_element_link(caps, tee) &&
         b.linkFromTee(tee, detres) && b.linkTeeToMixer(tee, recvin);
}

void RtpSession::onPadAdded(GstElement *, GstPad *pad, gpointer self) {
  auto *s = static_cast<RtpSession *>(self);
  guint session = 0, ssrc = 0, pt = 0;
  // For example, "recv_rtp_src_0_1234_96" gives session 0, SSRC 1234 and payload type 96. Other
  // pads are ignored.
  if (sscanf(GST_PAD_NAME(pad), "recv_rtp_src_%u_%u_%u", &session, &ssrc, &pt) != 3) return;
  int coderId = -1;
  bool peerSendsEvents = false;
  {
    std::lock_guard lock(s->peerMutex);
    auto it = s->ptMap.find(static_cast<int>(pt));
    if (it != s->ptMap.end()) coderId = it->second;
    // In-band detection is used only when no payload type maps to telephone events.
    peerSendsEvents = std::any_of(s->ptMap.begin(), s->ptMap.end(),
                                  [](const auto &entry) { return entry.second == VX_CODER_TELEPHONE_EVENT; });
  }
  const Coder *coder = findCoder(coderId);
  if (!coder) return;
  std::lock_guard lock(s->graphMutex);
  if (s->closing) return;
  // The counter keeps element names unique across all decoders of the session.
  const std::string n = std::to_string(s->decoderCount++);
  Branch b;
  b.bin = s->graph.bin;
  GstElement *first = nullptr;
  bool ok;
  if (coder->id == VX_CODER_TELEPHONE_EVENT) {
    first = makeElement("rtpdtmfdepay", s->name(("dtmfdepay" + n).c_str()));
    GstElement *sink = makeElement("fakesink", s->name(("dtmfsink" + n).c_str()));
    if (sink) g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    ok = b.addChain({first, sink});
  } else {
    first = makeElement(coder->depayloader, s->name(("depay" + n).c_str()));
    ok = s->addDecoder(b, *coder, first, n, !peerSendsEvents);
  }
  // The branch plays before its pad is linked, so rtpbin's first buffer finds running elements.
  // Branches are kept under the pad name for onPadRemoved.
  ok = ok && b.play();
  if (ok) {
    GstPtr<GstPad> sink(gst_element_get_static_pad(first, "sink"));
    ok = linkPads(pad, sink.get());
  }
  if (!ok) b.remove();
  if (ok) s->decoders[GST_PAD_NAME(pad)] = std::move(b);
}

// rtpbin let go of a source (the filter released it): its decoder goes too, on the worker thread,
// since this may run inside rtpbin's own emission.
void RtpSession::onPadRemoved(GstElement *, GstPad *pad, gpointer self) {
  auto *s = static_cast<RtpSession *>(self);
  std::lock_guard lock(s->graphMutex);
  auto it = s->decoders.find(GST_PAD_NAME(pad));
  if (it == s->decoders.end()) return;
  // Only moved to retired. removeRetired removes it later, from releaseSource or teardown.
  s->retired.push_back(std::move(it->second));
  s->decoders.erase(it);
}

// Digits play in the order they were queued. The new one starts at once when nothing is playing.
void RtpSession::queueDigit(uint64_t generator, int event, int durationMs, std::function<void()> sent) {
  digits.push_back({generator, event, durationMs, std::move(sent)});
  nextDigit();
}

void RtpSession::cancelDigits(uint64_t generator) {
  std::erase_if(digits, [&](const Digit &d) { return d.generator == generator; });
  // A digit of this generator still sounding (one without duration sounds until now) ends here.
  if (digitPlaying && !digitEnding && playingDigit.generator == generator) {
    engine.removeTimer(digitTimer);
    digitTimer = 0;
    endDigit();
  }
}

void RtpSession::sendDigitEvent(GstStructure *event) {
  GstPtr<GstPad> src(gst_element_get_static_pad(dtmfsrc, "src"));
  // The dtmf-event structure goes upstream into rtpdtmfsrc through its own src pad.
  gst_pad_send_event(src.get(), gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, event));
}

// An idle telephone-event source would keep a thread of its own for the whole call: most calls
// send no digit.
bool RtpSession::addEventSource() {
  GstElement *src = makeElement("rtpdtmfsrc", name("dtmfsrc"));
  if (!src) return false;
  g_object_set(src, "pt", static_cast<guint>(eventSource.payloadType), "ssrc", eventSource.ssrc, "packet-redundancy",
               kPacketRedundancy, nullptr);
  if (!graph.add(src)) {
    // The element never joined a bin, so its floating reference is taken and dropped.
    gst_object_unref(gst_object_ref_sink(src));
    return false;
  }
  // Linked before it starts: a source that pushes unlinked stops for good.
  const bool linked = linkToRequest(src, "src", dtmfmux, "priority_sink_%u");
  gst_element_sync_state_with_parent(src);
  if (linked) dtmfsrc = src;
  return linked;
}

void RtpSession::nextDigit() {
  // Without a mux the peer takes no telephone events, so queued digits stay unsent. A failed event
  // source also leaves the queue as it is.
  if (digitPlaying || digits.empty() || !dtmfmux) return;
  if (!dtmfsrc && !addEventSource()) return;
  playingDigit = digits.front();
  digits.erase(digits.begin());
  digitPlaying = true;
  digitEnding = false;
  sendDigitEvent(gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "number", G_TYPE_INT, playingDigit.event,
                                   "volume", G_TYPE_INT, kDtmfVolume, "start", G_TYPE_BOOLEAN, TRUE, nullptr));
  // A duration of 0 sets no timer. The digit sounds until cancelDigits ends it.
  if (playingDigit.durationMs > 0)
    digitTimer = engine.addTimer(static_cast<unsigned>(playingDigit.durationMs), [this] {
      digitTimer = 0;
      endDigit();
      return false;
    });
}

void RtpSession::endDigit() {
  digitEnding = true;
  sendDigitEvent(gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "start", G_TYPE_BOOLEAN, FALSE, nullptr));
  // After the stop event, a gap of kDtmfGapMs passes before the sent callback runs and the next
  // digit starts.
  digitTimer = engine.addTimer(kDtmfGapMs, [this] {
    digitTimer = 0;
    digitPlaying = false;
    digitEnding = false;
    // The callback is cleared before it runs, so it can queue more digits without being called
    // twice.
    if (playingDigit.sent) std::exchange(playingDigit.sent, nullptr)();
    nextDigit();
    return false;
  });
}

// A repeating timer, since the callback returns true. Each tick sends a 12-byte version-2 packet
// with kKeepAlivePayloadType to the current RTP peer, and skips ticks while that peer is unknown.
// A refresh of 0 or less only stops the timer. Receivers drop these packets in rtpHeaderOf.
void RtpSession::restartKeepAlive(int refreshSeconds) {
  engine.removeTimer(keepAliveTimer);
  keepAliveTimer = 0;
  if (refreshSeconds <= 0) return;
  keepAliveTimer = engine.addTimer(static_cast<unsigned>(refreshSeconds) * 1000, [this] {
    Peer peer;
    {
      std::lock_guard lock(peerMutex);
      peer = rtpPeer;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(peer.port));
    if (rtpSocket && peer.port > 0 && ::inet_pton(AF_INET, peer.address.c_str(), &to.sin_addr) == 1) {
      uint8_t packet[12] = {0x80, kKeepAlivePayloadType};
      ::sendto(g_socket_get_fd(rtpSocket), packet, sizeof packet, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to),
               sizeof to);
    }
    return true;
  });
}

}  // namespace vx::media
