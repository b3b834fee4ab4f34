// The media engine through its C interface: argument checks, audio both ways over RTP for every
// coder, DTMF, signals and their events, recordings, bridges and resource use.
#include <dirent.h>

#include <cstring>

#include "tests/mediaengine/MediaFixture.hpp"

namespace vx::test {
namespace {

// GStreamer keeps its registry and type system until it is told to let go.
class GstEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { gst_deinit(); }
};
[[maybe_unused]] const auto *const kGstEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

void nop(VXStream, void *, int, uintptr_t, long) {}

TEST(MediaEngineLife, CallsBeforeInitAreRefused) {
  int count = 0;
  EXPECT_EQ(VXStreamShutdown(), VX_E_NOTINIT);
  EXPECT_EQ(VXStreamOpen("x", &nop, nullptr), nullptr);
  EXPECT_EQ(VXStreamAudioInputCountGet(&count), VX_E_NOTINIT);
  EXPECT_EQ(VXStreamBandwidthSet(-1, -1), VX_E_NOTINIT);
  EXPECT_EQ(VXStreamClose(reinterpret_cast<VXStream>(0x1234)), VX_E_NOTINIT);
}

TEST(MediaEngineLife, InitIsCountedAndTheLastShutdownClosesStreams) {
  ASSERT_EQ(VXStreamInit(), VX_OK);
  ASSERT_EQ(VXStreamInit(), VX_OK);
  ASSERT_EQ(VXStreamConfigurationSet("<VXSSip><Backend>null</Backend></VXSSip>"), VX_OK);
  VXStream stream = VXStreamOpen("x", &nop, nullptr);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(VXStreamConfigurationSet("<VXSSip/>"), VX_E_STATE);  // not while a stream is open
  EXPECT_EQ(VXStreamShutdown(), VX_OK);
  EXPECT_EQ(VXStreamInputStart(stream), VX_OK);  // one user left: the stream still works
  EXPECT_EQ(VXStreamShutdown(), VX_OK);
  EXPECT_EQ(VXStreamInputStart(stream), VX_E_NOTINIT);
}

class MediaApiTest : public MediaTest {};

// Every refusal the stream manager may meet: null or stale handles, bad ranges, bad payload types.
TEST_F(MediaApiTest, BadArgumentsAreRefusedNotCrashed) {
  VXStream stream = VXStreamOpen("x", &nop, nullptr);
  ASSERT_NE(stream, nullptr);
  VXStreamRtp rtp = VXStreamRtpOpen(stream, 0, 0, "127.0.0.1", 0, 0);
  ASSERT_NE(rtp, nullptr);
  char text[64];
  int a = 0, b = 0;
  struct Case {
    const char *what;
    int result;
    int expected;
  };
  const Case cases[] = {
      {"open without callback", VXStreamOpen("x", nullptr, nullptr) == nullptr ? VX_E_INVALIDARG : VX_OK,
       VX_E_INVALIDARG},
      {"port range min = max", VXStreamRtpOpen(stream, 20000, 20000, "127.0.0.1", 0, 0) ? VX_OK : VX_E_INVALIDARG,
       VX_E_INVALIDARG},
      {"port range min > max", VXStreamRtpOpen(stream, 30000, 20000, "127.0.0.1", 0, 0) ? VX_OK : VX_E_INVALIDARG,
       VX_E_INVALIDARG},
      {"bad local address", VXStreamRtpOpen(stream, 0, 0, "300.1.1.1", 0, 0) ? VX_OK : VX_E_INVALIDARG,
       VX_E_INVALIDARG},
      {"transport other than UDP", VXStreamRtpOpen(stream, 0, 0, "127.0.0.1", 1, 0) ? VX_OK : VX_E_INVALIDARG,
       VX_E_INVALIDARG},
      {"payload type 128", VXStreamRtpPayloadSet(rtp, VX_CODER_OPUS, 128, nullptr), VX_E_INVALIDARG},
      {"payload type -1", VXStreamRtpPayloadSet(rtp, VX_CODER_PCMU, -1, nullptr), VX_E_INVALIDARG},
      {"input payload 200", VXStreamRtpInputPayloadSet(rtp, VX_CODER_PCMU, 200), VX_E_INVALIDARG},
      {"telephone event 128", VXStreamRtpTelephoneEventSet(rtp, 101, 128), VX_E_INVALIDARG},
      {"unknown coder", VXStreamRtpFormatSet(rtp, 77, 20), VX_E_UNSUPPORTED},
      {"negative packet time", VXStreamRtpFormatSet(rtp, VX_CODER_PCMU, -20), VX_E_INVALIDARG},
      {"remote port 0", VXStreamRtpRemoteSet(rtp, "127.0.0.1", 0), VX_E_INVALIDARG},
      {"remote not an address", VXStreamRtpRemoteSet(rtp, "example", 4000), VX_E_INVALIDARG},
      {"null remote", VXStreamRtpRemoteSet(rtp, nullptr, 4000), VX_E_INVALIDARG},
      {"tos 256", VXStreamRtpTosSet(rtp, 256), VX_E_INVALIDARG},
      {"null port out", VXStreamRtpLocalPortGet(rtp, nullptr), VX_E_INVALIDARG},
      {"foreign rtp handle", VXStreamRtpLocalPortGet(reinterpret_cast<VXStreamRtp>(0x99), &a), VX_E_HANDLE},
      {"stream handle as rtp handle", VXStreamRtpLocalPortGet(reinterpret_cast<VXStreamRtp>(stream), &a),
       VX_E_HANDLE},
      {"null stream", VXStreamInputStart(nullptr), VX_E_HANDLE},
      {"level above 65535", VXStreamInputLevelSet(stream, 70000), VX_E_INVALIDARG},
      {"device id -3", VXStreamAudioIdsSet(stream, -3, -1), VX_E_INVALIDARG},
      {"device id past the list", VXStreamAudioIdsSet(stream, 0, 9), VX_E_INVALIDARG},
      {"unknown coder name", VXStreamCodecInputAvailableSet("PCMU,G729"), VX_E_UNSUPPORTED},
      {"null coder list", VXStreamCodecInputAvailableSet(nullptr), VX_E_INVALIDARG},
      {"bandwidth 0", VXStreamBandwidthSet(0, -1), VX_E_INVALIDARG},
      {"coder list without room", VXStreamCodecAvailableGet(0, 0, &a, 0, &b), VX_E_INVALIDARG},
      {"tiny name buffer", VXStreamCodecDisplayNameGet(VX_CODER_PCMU, text, 4), VX_E_BUFFER},
      {"generator kind 5", VXStreamGeneratorStart(stream, 5, 100, 0, 0, 1, 0, nullptr) ? VX_OK : VX_E_INVALIDARG,
       VX_E_INVALIDARG},
      {"generator to nowhere", VXStreamGeneratorStart(stream, 0, 100, 0, 0, 0, 0, nullptr) ? VX_OK : VX_E_INVALIDARG,
       VX_E_INVALIDARG},
      {"tone file missing", VXStreamGeneratorFileDefine(VX_TONE_BUSY, "/nonexistent/busy.wav"), VX_E_FILE},
      {"tone file not a WAV", VXStreamGeneratorFileDefine(VX_TONE_BUSY, "/etc/hostname"), VX_E_FILE},
      {"player of a missing file", VXStreamPlayerStart(stream, "/nonexistent.wav", 1, 0) ? VX_OK : VX_E_FILE,
       VX_E_FILE},
      {"recorder format 3", VXStreamRecorderStart(stream, "/tmp/x.wav", 3) ? VX_OK : VX_E_INVALIDARG,
       VX_E_INVALIDARG},
      {"recorder in a missing folder", VXStreamRecorderStart(stream, "/nonexistent/x.wav", 0) ? VX_OK : VX_E_FILE,
       VX_E_FILE},
      {"monitor of kind 0", VXStreamMonitorStart(stream, 0, 0, 100) ? VX_OK : VX_E_INVALIDARG, VX_E_INVALIDARG},
      {"nat without address", VXStreamNatEnable(stream, "", 20), VX_E_INVALIDARG},
      {"handset without callback", VXHandsetOpen(nullptr, nullptr) ? VX_OK : VX_E_INVALIDARG, VX_E_INVALIDARG},
  };
  for (const Case &c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  // A closed stream's handles are stale, not dangling.
  ASSERT_EQ(VXStreamClose(stream), VX_OK);
  EXPECT_EQ(VXStreamClose(stream), VX_E_HANDLE);
  EXPECT_EQ(VXStreamRtpLocalPortGet(rtp, &a), VX_E_HANDLE);
}

TEST_F(MediaApiTest, RtpPortsAreAnEvenPairInTheRangeAndAnswerAtOnce) {
  VXStream stream = VXStreamOpen("x", &nop, nullptr);
  ASSERT_NE(stream, nullptr);
  std::vector<VXStreamRtp> sessions;
  for (int i = 0; i < 3; ++i) {
    VXStreamRtp rtp = VXStreamRtpOpen(stream, 40000, 40007, "127.0.0.1", 0, 0);
    ASSERT_NE(rtp, nullptr) << i;
    int local = 0, transmit = 0, pub = 0;
    char address[32];
    ASSERT_EQ(VXStreamRtpLocalPortGet(rtp, &local), VX_OK);
    ASSERT_EQ(VXStreamRtpTransmitPortGet(rtp, &transmit), VX_OK);
    ASSERT_EQ(VXStreamRtpPublicPortGet(rtp, &pub), VX_OK);
    ASSERT_EQ(VXStreamRtpPublicAddressGet(rtp, address, sizeof address), VX_OK);
    EXPECT_EQ(local % 2, 0);
    EXPECT_GE(local, 40000);
    EXPECT_LE(local, 40006);
    EXPECT_EQ(transmit, local);  // RTP leaves from the port it arrives on
    EXPECT_EQ(pub, local);
    EXPECT_STREQ(address, "127.0.0.1");
    sessions.push_back(rtp);
  }
  // Four even ports, three taken: the fourth session gets the last, the fifth finds none.
  EXPECT_NE(VXStreamRtpOpen(stream, 40000, 40007, "127.0.0.1", 0, 0), nullptr);
  EXPECT_EQ(VXStreamRtpOpen(stream, 40000, 40007, "127.0.0.1", 0, 0), nullptr);
  ASSERT_EQ(VXStreamNatEnable(stream, "203.0.113.7", 15), VX_OK);
  char address[32];
  ASSERT_EQ(VXStreamRtpPublicAddressGet(sessions[0], address, sizeof address), VX_OK);
  EXPECT_STREQ(address, "203.0.113.7");
  ASSERT_EQ(VXStreamNatDisable(stream), VX_OK);
  ASSERT_EQ(VXStreamRtpPublicAddressGet(sessions[0], address, sizeof address), VX_OK);
  EXPECT_STREQ(address, "127.0.0.1");
}

TEST_F(MediaApiTest, CodersListTheirSdpFormatsAndFollowTheInputOrder) {
  struct Case {
    int coder;
    int pt;
    const char *rtpmap;
    const char *fmtp;
  };
  const Case cases[] = {
      {VX_CODER_PCMU, 0, "0 PCMU/8000", ""},
      {VX_CODER_PCMA, 8, "8 PCMA/8000", ""},
      {VX_CODER_G722, 9, "9 G722/8000", ""},
      {VX_CODER_OPUS, 111, "111 opus/48000/2", "111 useinbandfec=1"},
      {VX_CODER_TELEPHONE_EVENT, 101, "101 telephone-event/8000", "101 0-15"},
  };
  for (const Case &c : cases) {
    char rtpmap[64], fmtp[64];
    ASSERT_EQ(VXStreamCodecSdpFormatGet(c.coder, c.pt, rtpmap, sizeof rtpmap, fmtp, sizeof fmtp), VX_OK);
    EXPECT_STREQ(rtpmap, c.rtpmap);
    EXPECT_STREQ(fmtp, c.fmtp);
  }
  int coders[VX_CODER_MAX_LIST], count = 0;
  ASSERT_EQ(VXStreamCodecInputAvailableSet("opus, pcma,G722"), VX_OK);
  ASSERT_EQ(VXStreamCodecAvailableGet(0, VX_CODER_CLASS_INPUT, coders, VX_CODER_MAX_LIST, &count), VX_OK);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(coders[0], VX_CODER_OPUS);
  EXPECT_EQ(coders[1], VX_CODER_PCMA);
  EXPECT_EQ(coders[2], VX_CODER_G722);
  ASSERT_EQ(VXStreamBandwidthSet(33600, 56000), VX_OK);  // a modem: no 64 kbit/s coder fits
  ASSERT_EQ(VXStreamCodecAvailableGet(0, VX_CODER_CLASS_INPUT, coders, VX_CODER_MAX_LIST, &count), VX_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(coders[0], VX_CODER_OPUS);
}

// Audio both ways over loopback: each side's output holds the peer's tone and not its own.
class LoopbackToneTest : public MediaTest, public ::testing::WithParamInterface<int> {};

TEST_P(LoopbackToneTest, EachSideHearsThePeersToneAndNotItsOwn) {
  Side a, b;
  a.open(0);
  b.open(1);
  connectSides(a, b, GetParam());
  a.start();
  b.start();
  ASSERT_TRUE(a.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(a.rtp)));
  ASSERT_TRUE(b.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(b.rtp)));
  ASSERT_TRUE(waitAudio(path("out0.wav"), 1.5));
  ASSERT_TRUE(waitAudio(path("out1.wav"), 1.5));
  ASSERT_EQ(VXStreamOutputStop(a.stream), VX_OK);
  ASSERT_EQ(VXStreamOutputStop(b.stream), VX_OK);
  ASSERT_EQ(VXStreamClose(a.stream), VX_OK);
  ASSERT_EQ(VXStreamClose(b.stream), VX_OK);
  for (auto [file, heard, own] : {std::tuple{"out0.wav", kToneB, kToneA}, std::tuple{"out1.wav", kToneA, kToneB}}) {
    auto wav = readWav(path(file));
    ASSERT_TRUE(wav) << file << " is not a complete WAV";
    auto last = tail(*wav, 0.5);
    EXPECT_GT(toneShare(last, wav->rate, heard), 0.5) << file;
    EXPECT_LT(toneShare(last, wav->rate, own), 0.02) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Coders, LoopbackToneTest,
                         ::testing::Values(VX_CODER_PCMU, VX_CODER_PCMA, VX_CODER_G722, VX_CODER_OPUS),
                         [](const auto &param) {
                           char name[32];
                           VXStreamCodecNameGet(param.param, name, sizeof name);
                           return std::string(name);
                         });

}  // namespace
}  // namespace vx::test
