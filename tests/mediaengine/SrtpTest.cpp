// SRTP between two engine sessions through a wire of the test's own, which forwards, records and
// alters their packets: audio passes encrypted, and what fails authentication is counted and dropped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <set>
#include <thread>

#include "mediaengine/engine/Engine.hpp"
#include "mediaengine/rtp/Srtp.hpp"
#include "tests/mediaengine/MediaFixture.hpp"

namespace vx::test {
namespace {

using Key = std::array<unsigned char, VX_SRTP_KEY_BYTES>;

Key keyOf(unsigned char seed) {
  Key key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(seed * 31 + i * 7);
  return key;
}

// The address our RTP goes to.
std::pair<std::string, int> remoteOf(VXStreamRtp rtp) {
  char address[64] = {};
  int port = 0;
  EXPECT_EQ(VXStreamRtpRemoteGet(rtp, address, sizeof address, &port), VX_OK);
  return {address, port};
}

constexpr size_t kRtpHeader = 12;
constexpr size_t kPcmuPacket = 160;  // 20 ms
// The decoder's state for one SSRC costs about 30 kB: 2,000 SSRCs held would be 60 MB.
constexpr long kFloodHeapSlackKb = 4 * 1024;
// Threads a call may start meanwhile of its own: GStreamer's pools keep a few streaming threads.
constexpr long kThreadSlack = 3;

// One UDP socket both sessions send to: what comes from A goes on to B and back, recorded.
class Wire {
 public:
  Wire() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = address(0);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local);
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &size);
    port_ = ntohs(local.sin_port);
  }
  ~Wire() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

  void run(int portA, int portB) {
    thread_ = std::thread([this, portA, portB] {
      std::array<unsigned char, 2048> buffer;
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &size);
        if (n <= 0) continue;
        const bool fromA = ntohs(from.sin_port) == portA;
        if (fromA) {
          std::lock_guard lock(mutex_);
          fromA_.emplace_back(buffer.begin(), buffer.begin() + n);
        }
        send(std::vector<unsigned char>(buffer.begin(), buffer.begin() + n), fromA ? portB : portA);
      }
    });
    portB_ = portB;
  }
  std::vector<std::vector<unsigned char>> fromA() {
    std::lock_guard lock(mutex_);
    return fromA_;
  }
  void toB(const std::vector<unsigned char> &packet) { send(packet, portB_); }

 private:
  static sockaddr_in address(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    return a;
  }
  void send(const std::vector<unsigned char> &packet, int port) {
    sockaddr_in to = address(port);
    ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
  }

  int fd_ = -1;
  int port_ = 0;
  int portB_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::vector<unsigned char>> fromA_;
};

class SrtpTest : public MediaTest {
 protected:
  // Both sides talk PCMU through the wire with the keys given.
  void call(int suite, const Key &sendA, const Key &receiveA, const Key &sendB, const Key &receiveB) {
    a.open(0);
    b.open(1);
    for (Side *s : {&a, &b}) {
      ASSERT_EQ(VXStreamRtpFormatSet(s->rtp, VX_CODER_PCMU, 20), VX_OK);
      ASSERT_EQ(VXStreamRtpPayloadSet(s->rtp, VX_CODER_PCMU, 0, nullptr), VX_OK);
      ASSERT_EQ(VXStreamRtpRemoteSet(s->rtp, "127.0.0.1", wire.port()), VX_OK);
    }
    ASSERT_EQ(VXStreamRtpSrtpSet(a.rtp, suite, sendA.data(), receiveA.data()), VX_OK);
    ASSERT_EQ(VXStreamRtpSrtpSet(b.rtp, suite, sendB.data(), receiveB.data()), VX_OK);
    wire.run(a.port, b.port);
    a.start();
    b.start();
  }
  // The packets dropped, read while none is inside the decoder: while a packet is being decoded the
  // count holds it too, so of a few reads apart the lowest is the settled count.
  unsigned long dropped(const Side &s) {
    unsigned long settled = ULONG_MAX;
    for (int read = 0; read < 3; ++read) {
      if (read) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      unsigned long count = 0;
      EXPECT_EQ(VXStreamRtpSrtpDroppedGet(s.rtp, &count), VX_OK);
      settled = std::min(settled, count);
    }
    return settled;
  }
  static bool firstMediaReported(Side &s) {
    for (const Event &e : s.log.events())
      if (e.event == VX_EVENT_FIRST_MEDIA && e.handle == reinterpret_cast<uintptr_t>(s.rtp)) return true;
    return false;
  }
  void stop() {
    for (Side *s : {&a, &b}) {
      ASSERT_EQ(VXStreamOutputStop(s->stream), VX_OK);
      ASSERT_EQ(VXStreamClose(s->stream), VX_OK);
    }
  }

  Wire wire;
  Side a, b;
};

struct SuiteCase {
  int suite;
  size_t tagBytes;
};

class SrtpSuiteTest : public SrtpTest, public ::testing::WithParamInterface<SuiteCase> {};

// Each side hears the other's tone, while on the wire every packet carries the suite's tag and a
// payload that looks random: a clear 1 kHz tone in PCMU repeats a handful of byte values.
TEST_P(SrtpSuiteTest, EachSideHearsThePeerWhileTheWireCarriesNoClearAudio) {
  call(GetParam().suite, keyOf(1), keyOf(2), keyOf(2), keyOf(1));
  ASSERT_TRUE(waitUntil([&] { return wire.fromA().size() >= 100; }));
  ASSERT_TRUE(waitAudio(path("out0.wav"), 2.0));
  ASSERT_TRUE(waitAudio(path("out1.wav"), 2.0));
  EXPECT_EQ(dropped(a), 0u);
  EXPECT_EQ(dropped(b), 0u);
  int suite = -1;
  ASSERT_EQ(VXStreamRtpSrtpGet(a.rtp, &suite), VX_OK);
  EXPECT_EQ(suite, GetParam().suite);
  stop();
  for (auto [file, heard, own] : {std::tuple{"out0.wav", kToneB, kToneA}, std::tuple{"out1.wav", kToneA, kToneB}}) {
    auto wav = readWav(path(file));
    ASSERT_TRUE(wav) << file;
    EXPECT_GT(medianShare(*wav, heard, 1.0), 0.5) << file;
    EXPECT_LT(medianShare(*wav, own, 1.0), 0.02) << file;
  }
  size_t audio = 0;
  for (const auto &packet : wire.fromA()) {
    if (packet.size() < kRtpHeader || (packet[1] & 0x7f) != 0) continue;  // SRTCP, keep-alives
    ++audio;
    ASSERT_EQ(packet.size(), kRtpHeader + kPcmuPacket + GetParam().tagBytes);
    std::set<unsigned char> values(packet.begin() + kRtpHeader, packet.begin() + kRtpHeader + kPcmuPacket);
    EXPECT_GT(values.size(), 64u) << "a payload in clear";
  }
  EXPECT_GE(audio, 100u);
}

INSTANTIATE_TEST_SUITE_P(Suites, SrtpSuiteTest,
                         ::testing::Values(SuiteCase{VX_SRTP_AES_CM_128_HMAC_SHA1_80, 10},
                                           SuiteCase{VX_SRTP_AES_CM_128_HMAC_SHA1_32, 4}),
                         [](const auto &param) { return "TagBytes" + std::to_string(param.param.tagBytes); });

// Packets under another key than the one signalled are dropped, never played, never reported as media.
TEST_F(SrtpTest, PacketsUnderAWrongKeyAreCountedAndNeverPlayed) {
  call(VX_SRTP_AES_CM_128_HMAC_SHA1_80, keyOf(1), keyOf(2), keyOf(2), keyOf(3));
  ASSERT_TRUE(waitUntil([&] { return dropped(b) >= 50; }));
  ASSERT_TRUE(waitAudio(path("out1.wav"), 2.0));
  EXPECT_EQ(dropped(a), 0u);
  EXPECT_FALSE(firstMediaReported(b)) << "B reported media it could not authenticate";
  EXPECT_TRUE(firstMediaReported(a));
  stop();
  auto wav = readWav(path("out1.wav"));
  ASSERT_TRUE(wav);
  EXPECT_LT(medianShare(*wav, kToneA, 1.0), 0.02) << "B played what it could not authenticate";
}

// Altered and repeated packets of the peer's own stream are dropped one by one; the call goes on.
TEST_F(SrtpTest, AlteredAndReplayedPacketsAreCountedAndDropped) {
  call(VX_SRTP_AES_CM_128_HMAC_SHA1_80, keyOf(1), keyOf(2), keyOf(2), keyOf(1));
  ASSERT_TRUE(waitUntil([&] { return wire.fromA().size() >= 50; }));
  ASSERT_EQ(dropped(b), 0u);
  std::vector<std::vector<unsigned char>> sent = wire.fromA();
  int injected = 0;
  for (size_t i = 10; i < 20; ++i) {
    std::vector<unsigned char> packet = sent[i];
    if (packet.size() < kRtpHeader + kPcmuPacket) continue;  // not an audio packet
    if (i % 2 == 0) packet[kRtpHeader + 5] ^= 0x01;          // altered on the way; odd ones come again as they were
    wire.toB(packet);
    ++injected;
  }
  ASSERT_GT(injected, 5);
  ASSERT_TRUE(waitUntil([&] { return dropped(b) >= static_cast<unsigned long>(injected); }));
  ASSERT_TRUE(waitAudio(path("out1.wav"), 2.0));
  EXPECT_EQ(dropped(b), static_cast<unsigned long>(injected));
  stop();
  auto wav = readWav(path("out1.wav"));
  ASSERT_TRUE(wav);
  EXPECT_GT(medianShare(*wav, kToneA, 1.0), 0.5);
}

// Sends RTP packets from `bindAddress` to a port of ours: SRTP packets under a key nobody signalled, as
// a third party without the call's keys can only make.
class Forger {
 public:
  Forger(const char *bindAddress, int toPort) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, bindAddress, &local.sin_addr);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
    to_.sin_family = AF_INET;
    to_.sin_port = htons(static_cast<uint16_t>(toPort));
    ::inet_pton(AF_INET, "127.0.0.1", &to_.sin_addr);
    for (size_t i = kRtpHeader; i < packet_.size(); ++i) packet_[i] = static_cast<unsigned char>(i * 37 + 11);
    packet_[0] = 0x80;  // version 2, PCMU
  }
  ~Forger() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }
  // `count` packets of `ssrc` with consecutive sequence numbers.
  void send(uint32_t ssrc, int count) {
    for (int k = 0; k < 4; ++k) packet_[8 + k] = static_cast<unsigned char>(ssrc >> (24 - 8 * k));
    for (int i = 0; i < count; ++i) {
      packet_[2] = static_cast<unsigned char>(i >> 8);
      packet_[3] = static_cast<unsigned char>(i);
      ::sendto(fd_, packet_.data(), packet_.size(), 0, reinterpret_cast<sockaddr *>(&to_), sizeof to_);
    }
  }

 private:
  int fd_;
  bool bound_ = false;
  sockaddr_in to_{};
  std::vector<unsigned char> packet_ = std::vector<unsigned char>(kRtpHeader + kPcmuPacket + 10);
};

// A waits for a peer behind a NAT, so the peer's address is to be learned; B is that peer, on an
// address of its own.
class NatedSrtpTest : public SrtpTest {
 protected:
  void expectPeer() {
    a.open(0);
    ASSERT_EQ(VXStreamRtpFormatSet(a.rtp, VX_CODER_PCMU, 20), VX_OK);
    ASSERT_EQ(VXStreamRtpPayloadSet(a.rtp, VX_CODER_PCMU, 0, nullptr), VX_OK);
    ASSERT_EQ(VXStreamRtpRemoteSet(a.rtp, "127.0.0.9", 9), VX_OK);
    ASSERT_EQ(VXStreamRtpSrtpSet(a.rtp, VX_SRTP_AES_CM_128_HMAC_SHA1_80, keyOf(1).data(), keyOf(2).data()), VX_OK);
    a.start();
  }
  void startPeer() {
    b.stream = VXStreamOpen("vx-test", &EventLog::callback, &b.log);
    ASSERT_NE(b.stream, nullptr);
    ASSERT_EQ(VXStreamAudioIdsSet(b.stream, 1, 1), VX_OK);
    b.rtp = VXStreamRtpOpen(b.stream, 0, 0, "127.0.0.6", 0, 0);
    ASSERT_NE(b.rtp, nullptr);
    ASSERT_EQ(VXStreamRtpLocalPortGet(b.rtp, &b.port), VX_OK);
    ASSERT_EQ(VXStreamRtpFormatSet(b.rtp, VX_CODER_PCMU, 20), VX_OK);
    ASSERT_EQ(VXStreamRtpPayloadSet(b.rtp, VX_CODER_PCMU, 0, nullptr), VX_OK);
    ASSERT_EQ(VXStreamRtpRemoteSet(b.rtp, "127.0.0.1", a.port), VX_OK);
    ASSERT_EQ(VXStreamRtpSrtpSet(b.rtp, VX_SRTP_AES_CM_128_HMAC_SHA1_80, keyOf(2).data(), keyOf(1).data()), VX_OK);
    b.start();
  }
  // The peer is learned, and each side hears the other.
  void expectPeerLearnedAndHeard() {
    EXPECT_TRUE(a.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(a.rtp)));
    EXPECT_TRUE(waitUntil([&] { return remoteOf(a.rtp) == std::make_pair(std::string("127.0.0.6"), b.port); }))
        << "the peer was not learned: " << remoteOf(a.rtp).first << ":" << remoteOf(a.rtp).second;
    ASSERT_TRUE(waitAudio(path("out0.wav"), 2.0));
    ASSERT_TRUE(waitAudio(path("out1.wav"), 2.0));
    stop();
    for (auto [file, heard] : {std::pair{"out0.wav", kToneB}, std::pair{"out1.wav", kToneA}}) {
      auto wav = readWav(path(file));
      ASSERT_TRUE(wav) << file;
      EXPECT_GT(medianShare(*wav, heard, 1.0), 0.5) << file << ": the other side was not heard";
    }
  }
};

// A third party on another address sends first, a steady stream that fails authentication: it is
// neither learned nor reported as media, and the peer, once it sends under the signalled key, is
// learned and heard.
TEST_F(NatedSrtpTest, PacketsFailingAuthenticationTeachNoAddressAndRaiseNoFirstMedia) {
  constexpr int kForged = 40;
  ASSERT_NO_FATAL_FAILURE(expectPeer());
  Forger forger("127.0.0.5", a.port);
  ASSERT_TRUE(forger.bound());
  forger.send(0x0bad5eed, kForged);
  // Most reach authentication and fail there (a filter may hold back the first few of a new source).
  ASSERT_TRUE(waitUntil([&] { return dropped(a) >= kForged / 2; })) << dropped(a);
  EXPECT_EQ(remoteOf(a.rtp), std::make_pair(std::string("127.0.0.9"), 9)) << "a forger's address was learned";
  EXPECT_FALSE(firstMediaReported(a)) << "forged packets were reported as media";
  ASSERT_NO_FATAL_FAILURE(startPeer());
  expectPeerLearnedAndHeard();
}

// Before the peer is learned, a third party on another address sends packets of 2,000 SSRCs, each
// failing authentication. The decoder sets up state for every SSRC it is shown: threads and memory
// stay where they were all the same, and the peer is then learned and heard both ways.
TEST_F(NatedSrtpTest, AFloodOfSsrcsFailingAuthenticationLeavesThreadsAndMemoryWhereTheyWere) {
  constexpr uint32_t kFirstSsrc = 0x10000;
  constexpr int kWarmUpSsrcs = 100, kFloodSsrcs = 2000, kBatch = 50;
  ASSERT_NO_FATAL_FAILURE(expectPeer());
  Forger forger("127.0.0.5", a.port);
  ASSERT_TRUE(forger.bound());
  // One packet of each new SSRC, a batch at a time, each batch waited for at the decoder, so none
  // is lost to a full socket before it reaches the decoder.
  unsigned long sent = 0;
  auto flood = [&](int ssrcs) {
    for (int i = 0; i < ssrcs; ++i) {
      forger.send(kFirstSsrc + static_cast<uint32_t>(sent), 1);
      if (++sent % kBatch != 0) continue;
      ASSERT_TRUE(waitUntil([&] { return dropped(a) >= sent; })) << dropped(a);
    }
  };
  // The first ones grow the decoder's and the allocator's tables once.
  ASSERT_NO_FATAL_FAILURE(flood(kWarmUpSsrcs));
  const Footprint before = footprint();
  ASSERT_NO_FATAL_FAILURE(flood(kFloodSsrcs));
  const Footprint after = footprint();
  EXPECT_LE(after.threads, before.threads + kThreadSlack) << "threads " << before.threads << " -> " << after.threads;
  EXPECT_LT(after.heapKb - before.heapKb, kFloodHeapSlackKb) << "heap " << before.heapKb << " kB -> " << after.heapKb << " kB";
  EXPECT_EQ(remoteOf(a.rtp), std::make_pair(std::string("127.0.0.9"), 9)) << "a forger's address was learned";
  ASSERT_NO_FATAL_FAILURE(startPeer());
  expectPeerLearnedAndHeard();
}

using Packet = std::vector<unsigned char>;

Packet rtpPacket(uint32_t ssrc, uint16_t sequence) {
  Packet p(kRtpHeader + kPcmuPacket, 0xd5);
  const uint32_t timestamp = sequence * static_cast<uint32_t>(kPcmuPacket);
  p[0] = 0x80;  // version 2, PCMU
  for (int k = 0; k < 2; ++k) p[2 + k] = static_cast<unsigned char>(sequence >> (8 - 8 * k));
  for (int k = 0; k < 4; ++k) p[4 + k] = static_cast<unsigned char>(timestamp >> (24 - 8 * k));
  for (int k = 0; k < 4; ++k) p[8 + k] = static_cast<unsigned char>(ssrc >> (24 - 8 * k));
  return p;
}

uint16_t sequenceOf(const Packet &p) { return static_cast<uint16_t>(p[2] << 8 | p[3]); }

void push(GstElement *appsrc, const Packet &p) {
  gst_app_src_push_buffer(GST_APP_SRC(appsrc), gst_buffer_new_memdup(p.data(), p.size()));
}

// Up to `count` packets out of an appsink, each waited for no longer than the deadline.
std::vector<Packet> pull(GstElement *appsink, size_t count) {
  std::vector<Packet> packets;
  while (packets.size() < count) {
    GstSample *sample = gst_app_sink_try_pull_sample(
        GST_APP_SINK(appsink), std::chrono::duration_cast<std::chrono::nanoseconds>(kDeadline).count());
    if (!sample) break;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    Packet p(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, p.data(), p.size());
    packets.push_back(std::move(p));
    gst_sample_unref(sample);
  }
  return packets;
}

// A pipeline from an appsrc named "in" through `middle` (its pads named) to an appsink named "out".
GstElement *pipelineThrough(GstElement *middle, const char *caps, const char *sinkPad, const char *srcPad) {
  GstElement *pipeline = gst_pipeline_new(nullptr);
  GstElement *in = gst_element_factory_make("appsrc", "in");
  GstElement *out = gst_element_factory_make("appsink", "out");
  GstCaps *c = gst_caps_from_string(caps);
  g_object_set(in, "caps", c, "format", GST_FORMAT_TIME, nullptr);
  gst_caps_unref(c);
  g_object_set(out, "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), in, middle, out, nullptr);
  EXPECT_TRUE(gst_element_link_pads(in, "src", middle, sinkPad));
  EXPECT_TRUE(gst_element_link_pads(middle, srcPad, out, "sink"));
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  return pipeline;
}

GstElement *byName(GstElement *pipeline, const char *name) {
  GstElement *e = gst_bin_get_by_name(GST_BIN(pipeline), name);
  gst_object_unref(e);  // the pipeline holds it
  return e;
}

// The peer's side: its packets encrypted as its own sender would.
std::vector<Packet> encrypt(const Key &key, const std::vector<Packet> &packets) {
  GstElement *encoder = gst_element_factory_make("srtpenc", nullptr);
  GstBuffer *k = gst_buffer_new_memdup(key.data(), key.size());
  g_object_set(encoder, "key", k, nullptr);
  gst_buffer_unref(k);
  GstElement *pipeline = pipelineThrough(encoder, "application/x-rtp", "rtp_sink_0", "rtp_src_0");
  for (const Packet &p : packets) push(byName(pipeline, "in"), p);
  std::vector<Packet> encrypted = pull(byName(pipeline, "out"), packets.size());
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return encrypted;
}

guint decoderSources(GstElement *decoder) {
  GstStructure *stats = nullptr;
  g_object_get(decoder, "stats", &stats, nullptr);
  const GValue *streams = stats ? gst_structure_get_value(stats, "streams") : nullptr;
  const guint n = streams ? gst_value_array_get_size(streams) : 0;
  if (stats) gst_structure_free(stats);
  return n;
}

// The peer's sequence numbers wrap, so its rollover counter is 1; then each of its packets comes
// after ten made-up SSRCs that fail authentication. The decoder holds no more than a few sources at
// any time, and every one of the peer's packets still authenticates: its counter outlives the clears.
TEST(SrtpDecoderTest, AFloodOfSsrcsIsBoundedAndThePeerKeepsItsRolloverCounter) {
  constexpr uint32_t kPeer = 0x5eed, kFirstForged = 0x10000;
  constexpr int kBeforeWrap = 40, kAfterWrap = 60, kForgedEach = 10, kFlooded = 30;
  gst_init(nullptr, nullptr);
  std::vector<Packet> plain;
  for (int i = -kBeforeWrap; i < kAfterWrap; ++i) plain.push_back(rtpPacket(kPeer, static_cast<uint16_t>(i)));
  const std::vector<Packet> peer = encrypt(keyOf(1), plain);
  ASSERT_EQ(peer.size(), plain.size());

  vx::media::Srtp srtp;
  vx::media::SrtpKeys keys;
  keys.suite = VX_SRTP_AES_CM_128_HMAC_SHA1_80;
  keys.receive = keyOf(1);
  GstElement *rtpbin = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("rtpbin", nullptr)));
  srtp.attach(rtpbin, keys);
  GstElement *decoder = nullptr;
  g_signal_emit_by_name(rtpbin, "request-rtp-decoder", 0u, &decoder);
  ASSERT_NE(decoder, nullptr);
  GstElement *pipeline = pipelineThrough(decoder, "application/x-srtp", "rtp_sink", "rtp_src");
  GstElement *in = byName(pipeline, "in");
  const size_t flooded = peer.size() - kFlooded;
  for (size_t i = 0; i < flooded; ++i) push(in, peer[i]);
  guint held = 0;
  uint32_t forged = kFirstForged;
  for (size_t i = flooded; i < peer.size(); ++i) {
    for (int k = 0; k < kForgedEach; ++k) push(in, rtpPacket(forged++, 1));
    push(in, peer[i]);
    ASSERT_TRUE(waitUntil([&] { return srtp.dropped() >= forged - kFirstForged; })) << srtp.dropped();
    held = std::max(held, decoderSources(decoder));
  }
  std::vector<Packet> heard = pull(byName(pipeline, "out"), peer.size());
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  srtp.detach();
  gst_object_unref(rtpbin);

  EXPECT_LE(held, vx::media::kMaxPendingSrtpSources + 1) << "sources the decoder held during the flood";
  ASSERT_EQ(heard.size(), plain.size()) << "the peer's packets that authenticated";
  for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(sequenceOf(heard[i]), sequenceOf(plain[i])) << i;
}

TEST_F(SrtpTest, KeysAndSuitesAreChecked) {
  a.open(0);
  Key key = keyOf(1);
  unsigned long count = 0;
  int suite = -1;
  struct Case {
    const char *what;
    int result, expected;
  } cases[] = {
      {"unknown suite", VXStreamRtpSrtpSet(a.rtp, 7, key.data(), key.data()), VX_E_UNSUPPORTED},
      {"no send key", VXStreamRtpSrtpSet(a.rtp, VX_SRTP_AES_CM_128_HMAC_SHA1_80, nullptr, key.data()), VX_E_INVALIDARG},
      {"no receive key", VXStreamRtpSrtpSet(a.rtp, VX_SRTP_AES_CM_128_HMAC_SHA1_32, key.data(), nullptr),
       VX_E_INVALIDARG},
      {"plain without keys", VXStreamRtpSrtpSet(a.rtp, VX_SRTP_NONE, nullptr, nullptr), VX_OK},
      {"count without room", VXStreamRtpSrtpDroppedGet(a.rtp, nullptr), VX_E_INVALIDARG},
      {"count of a stale session", VXStreamRtpSrtpDroppedGet(reinterpret_cast<VXStreamRtp>(a.stream), &count),
       VX_E_HANDLE},
      {"suite of a plain session", VXStreamRtpSrtpGet(a.rtp, &suite), VX_OK},
  };
  for (const Case &c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_EQ(suite, VX_SRTP_NONE);
  ASSERT_EQ(VXStreamClose(a.stream), VX_OK);
}

// Without the SRTP elements rtpbin would send in clear: keys are refused, and the session stays
// plain, so its user cannot believe it encrypts.
TEST_F(SrtpTest, KeysAreRefusedWhereGStreamerHasNoSrtpElements) {
  a.open(0);
  Key key = keyOf(1);
  GstRegistry *registry = gst_registry_get();
  GstPluginFeature *encoder = gst_registry_lookup_feature(registry, "srtpenc");
  ASSERT_NE(encoder, nullptr);
  gst_registry_remove_feature(registry, encoder);
  const int result = VXStreamRtpSrtpSet(a.rtp, VX_SRTP_AES_CM_128_HMAC_SHA1_80, key.data(), key.data());
  gst_registry_add_feature(registry, encoder);
  gst_object_unref(encoder);
  EXPECT_EQ(result, VX_E_UNSUPPORTED);
  int suite = -1;
  ASSERT_EQ(VXStreamRtpSrtpGet(a.rtp, &suite), VX_OK);
  EXPECT_EQ(suite, VX_SRTP_NONE);
  EXPECT_EQ(VXStreamRtpSrtpSet(a.rtp, VX_SRTP_AES_CM_128_HMAC_SHA1_80, key.data(), key.data()), VX_OK);
  ASSERT_EQ(VXStreamClose(a.stream), VX_OK);
}

}  // namespace
}  // namespace vx::test
