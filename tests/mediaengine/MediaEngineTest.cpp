// The media engine through its C interface: argument checks, audio both ways over RTP for every
// coder, DTMF, signals and their events, recordings, bridges and resource use.
#include <arpa/inet.h>
#include <dirent.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "mediaengine/api/EngineLife.hpp"
#include "mediaengine/engine/Engine.hpp"
#include "mediaengine/engine/WavFile.hpp"
#include "mediaengine/engine/SendPacer.hpp"
#include "tests/mediaengine/MediaFixture.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/transport/LoopbackPorts.hpp"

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
  // Eight ports nothing holds, from an even one: four even pairs.
  const std::uint16_t found = test::freeConsecutivePorts("127.0.0.1", 9);
  ASSERT_NE(found, 0);
  const int low = found + (found & 1);
  const int high = low + 7;
  VXStream stream = VXStreamOpen("x", &nop, nullptr);
  ASSERT_NE(stream, nullptr);
  std::vector<VXStreamRtp> sessions;
  for (int i = 0; i < 3; ++i) {
    VXStreamRtp rtp = VXStreamRtpOpen(stream, low, high, "127.0.0.1", 0, 0);
    ASSERT_NE(rtp, nullptr) << i;
    int local = 0, transmit = 0, pub = 0;
    char address[32];
    ASSERT_EQ(VXStreamRtpLocalPortGet(rtp, &local), VX_OK);
    ASSERT_EQ(VXStreamRtpTransmitPortGet(rtp, &transmit), VX_OK);
    ASSERT_EQ(VXStreamRtpPublicPortGet(rtp, &pub), VX_OK);
    ASSERT_EQ(VXStreamRtpPublicAddressGet(rtp, address, sizeof address), VX_OK);
    EXPECT_EQ(local % 2, 0);
    EXPECT_GE(local, low);
    EXPECT_LE(local, high - 1);
    EXPECT_EQ(transmit, local);  // RTP leaves from the port it arrives on
    EXPECT_EQ(pub, local);
    EXPECT_STREQ(address, "127.0.0.1");
    sessions.push_back(rtp);
  }
  // Four even ports, three taken: the fourth session gets the last, the fifth finds none.
  EXPECT_NE(VXStreamRtpOpen(stream, low, high, "127.0.0.1", 0, 0), nullptr);
  EXPECT_EQ(VXStreamRtpOpen(stream, low, high, "127.0.0.1", 0, 0), nullptr);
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
  ASSERT_TRUE(waitAudio(path("out0.wav"), 2.0));
  ASSERT_TRUE(waitAudio(path("out1.wav"), 2.0));
  ASSERT_EQ(VXStreamOutputStop(a.stream), VX_OK);
  ASSERT_EQ(VXStreamOutputStop(b.stream), VX_OK);
  ASSERT_EQ(VXStreamClose(a.stream), VX_OK);
  ASSERT_EQ(VXStreamClose(b.stream), VX_OK);
  for (auto [file, heard, own] : {std::tuple{"out0.wav", kToneB, kToneA}, std::tuple{"out1.wav", kToneA, kToneB}}) {
    auto wav = readWav(path(file));
    ASSERT_TRUE(wav) << file << " is not a complete WAV";
    EXPECT_GT(medianShare(*wav, heard, 1.0), 0.5) << file;
    EXPECT_LT(medianShare(*wav, own, 1.0), 0.02) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Coders, LoopbackToneTest,
                         ::testing::Values(VX_CODER_PCMU, VX_CODER_PCMA, VX_CODER_G722, VX_CODER_OPUS),
                         [](const auto &param) {
                           char name[32];
                           VXStreamCodecNameGet(param.param, name, sizeof name);
                           return std::string(name);
                         });


double bestShare(const Wav &wav, double freq);

class MediaCallTest : public MediaTest {
 protected:
  // Two sides on one coder (PCMU unless told), both started, media flowing both ways.
  void call(bool telephoneEvents, int coder = VX_CODER_PCMU) {
    a.open(0);
    b.open(1);
    connectSides(a, b, coder);
    if (telephoneEvents) {
      for (Side *s : {&a, &b}) ASSERT_EQ(VXStreamRtpTelephoneEventSet(s->rtp, 101, 101), VX_OK);
    }
    a.start();
    b.start();
    ASSERT_TRUE(a.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(a.rtp)));
    ASSERT_TRUE(b.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(b.rtp)));
  }
  // Once the independent peer (rtp_peer.py, recording peer.wav) has ended: A heard its 440 Hz and
  // it heard A's tone.
  void expectWeAndThePeerHeardEachOther(ChildProcess &peer) {
    ASSERT_EQ(VXStreamOutputStop(a.stream), VX_OK);
    auto ours = readWav(path("out0.wav"));
    auto theirs = readWav(path("peer.wav"));
    ASSERT_TRUE(ours && theirs);
    EXPECT_GT(bestShare(*ours, 440), 0.5) << "we did not hear the peer";
    EXPECT_GT(bestShare(*theirs, kToneA), 0.5) << "the peer did not hear us: " << peer.output();
  }
  Side a, b;
};

// A call hung up at once: the speakers' file and recordings that no audio reached yet are still valid
// WAV files in their format, only empty.
TEST_F(MediaTest, FilesEndedBeforeAnyAudioReachedThemAreValidAndEmpty) {
  Side a;
  a.open(0);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(VXStreamOutputStart(a.stream), VX_OK);
  struct File {
    const char *name;
    int recording;  // the recorder's format, -1 for the speakers' file
    int tag, rate;  // what the WAV header must tell
  };
  const File files[] = {{"pcm.wav", VX_RECORD_PCM16, media::kWavPcm, 16000},
                        {"ulaw.wav", VX_RECORD_ULAW, media::kWavMulaw, 8000},
                        {"alaw.wav", VX_RECORD_ALAW, media::kWavAlaw, 8000},
                        {"out0.wav", -1, media::kWavPcm, 16000}};
  for (const File &f : files) {
    if (f.recording < 0) continue;
    VXStreamRecorder r = VXStreamRecorderStart(a.stream, path(f.name).c_str(), f.recording);
    ASSERT_NE(r, nullptr) << f.name;
    if (f.recording == VX_RECORD_PCM16) {
      ASSERT_EQ(VXStreamRecorderStop(r), VX_OK);  // the others end with the stream
    }
  }
  ASSERT_EQ(VXStreamClose(a.stream), VX_OK);
  // A slow machine may have let some audio in meanwhile: no more than the time that passed.
  const double passed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  for (const File &f : files) {
    auto wav = readWav(path(f.name));
    ASSERT_TRUE(wav) << f.name << " is no valid WAV";
    EXPECT_EQ(wav->format, f.tag) << f.name;
    EXPECT_EQ(wav->rate, f.rate) << f.name;
    EXPECT_EQ(wav->channels, 1) << f.name;
    EXPECT_LE(wav->samples.size(), static_cast<size_t>(f.rate * (passed + 0.1))) << f.name;
  }
}

// The scheduling policy of each thread of the process whose name holds `part` (all threads for "").
std::vector<int> policiesOfThreads(const std::string &part) {
  std::vector<int> policies;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.find(part) == std::string::npos) continue;
    const int policy = sched_getscheduler(static_cast<pid_t>(std::stoi(task.path().filename())));
    if (policy >= 0) policies.push_back(policy & ~SCHED_RESET_ON_FORK);
  }
  return policies;
}

bool mayRunRealtime() {
  bool allowed = false;
  std::thread([&] {
    sched_param param{};
    param.sched_priority = media::kSenderPriority;
    allowed = sched_setscheduler(0, SCHED_RR, &param) == 0;
  }).join();
  return allowed;
}

// Packets leave on time only if their thread wakes on time, whatever else the machine runs: the
// thread that paces a session's packets (the microphone's, which drives them) asks for real-time
// priority where the process may have it,
// and gives it back with the session (streaming threads go back to a pool and run other elements).
TEST_F(MediaCallTest, TheSendingThreadRunsAtRealtimePriorityOnlyWhileItSends) {
  call(false);
  const int expected = mayRunRealtime() ? SCHED_RR : SCHED_OTHER;
  const std::vector<int> senders = policiesOfThreads("-inparse");  // each microphone's file reader
  ASSERT_EQ(senders.size(), 2u);
  for (int policy : senders) EXPECT_EQ(policy, expected);
  EXPECT_EQ(VXStreamClose(a.stream), VX_OK);
  EXPECT_EQ(VXStreamClose(b.stream), VX_OK);
  for (int policy : policiesOfThreads("")) EXPECT_EQ(policy, SCHED_OTHER);
}

// Takes CAP_SYS_NICE from the calling thread only, as a user's process has it not.
bool dropNiceCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
  return ::syscall(SYS_capset, &header, data) == 0;
}

// A user's process may have real-time priority by its limit, without the privilege to clear the
// mark that keeps it from the thread's children: the sending thread gives its priority back all the
// same, or it would run whatever the thread pool hands it next in real time.
TEST_F(MediaTest, AnUnprivilegedSendingThreadGivesItsRealtimePriorityBack) {
  if (!mayRunRealtime()) GTEST_SKIP() << "no real-time scheduling here";
  media::GstPtr<GstElement> sender(gst_element_factory_make("audiomixer", nullptr));
  ASSERT_NE(sender.get(), nullptr);
  gst_object_ref_sink(sender.get());
  media::markPacedSender(sender.get());
  media::GstPtr<GstPad> pad(gst_element_get_static_pad(sender.get(), "src"));
  int sending = -1, after = -1;
  bool unprivileged = false;
  std::thread([&] {
    auto status = [&](GstStreamStatusType type) {
      GstMessage *message = gst_message_new_stream_status(GST_OBJECT(pad.get()), type, sender.get());
      media::onStreamStatus(message);
      gst_message_unref(message);
    };
    status(GST_STREAM_STATUS_TYPE_ENTER);
    sending = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    unprivileged = dropNiceCapability();
    status(GST_STREAM_STATUS_TYPE_LEAVE);
    after = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  }).join();
  if (!unprivileged) GTEST_SKIP() << "the thread could not give up its privilege";
  EXPECT_EQ(sending, SCHED_RR);
  EXPECT_EQ(after, SCHED_OTHER);
}

TEST_F(MediaCallTest, TelephoneEventDigitsArriveInOrder) {
  ASSERT_NO_FATAL_FAILURE(call(true));
  std::vector<long> sent;
  for (int kind = VX_TONE_DTMF_FIRST; kind <= VX_TONE_DTMF_LAST; ++kind) {  // 0-9 * # A-D
    ASSERT_NE(VXStreamGeneratorStart(a.stream, kind, 40, 0, 0, 0, 1, a.rtp), nullptr);
    sent.push_back(kind);
  }
  auto digits = [](const std::vector<Event> &all) {
    std::vector<long> out;
    for (const Event &e : all)
      if (e.event == VX_EVENT_DTMF) out.push_back(e.value);
    return out;
  };
  ASSERT_TRUE(b.log.waitFor([&](const std::vector<Event> &all) { return digits(all).size() >= sent.size(); }))
      << "digits received: " << digits(b.log.events()).size();
  EXPECT_EQ(digits(b.log.events()), sent);
  // Each digit's generator reported its end on the sending side.
  EXPECT_TRUE(a.log.waitFor([&](const std::vector<Event> &all) {
    return std::count_if(all.begin(), all.end(), [](const Event &e) { return e.event == VX_EVENT_GENERATOR_END; }) ==
           static_cast<long>(sent.size());
  }));
}

// Generators without a duration sound until stopped, as a tone and as a telephone event; a stop is
// reported by the generator end event like a natural end.
TEST_F(MediaCallTest, GeneratorsWithoutDurationPlayUntilStoppedAndReportTheStop) {
  ASSERT_NO_FATAL_FAILURE(call(true));
  auto ended = [&](VXStreamGenerator g) {
    for (const Event &e : a.log.events())
      if (e.event == VX_EVENT_GENERATOR_END && e.handle == reinterpret_cast<uintptr_t>(g)) return true;
    return false;
  };
  auto playFor = [&](double seconds) {  // lets the call run on, measured by A's speaker file
    const long from = fileSize(path("out0.wav"));
    return waitUntil([&] { return fileSize(path("out0.wav")) > from + static_cast<long>(seconds * kToneRate * 2); });
  };
  VXStreamGenerator beep = VXStreamGeneratorStart(a.stream, VX_TONE_BEEP, 0, 0, 0, 1, 0, nullptr);
  const int five = VX_TONE_DTMF_FIRST + 5;
  VXStreamGenerator digit = VXStreamGeneratorStart(a.stream, five, 0, 0, 0, 0, 1, a.rtp);
  ASSERT_NE(beep, nullptr);
  ASSERT_NE(digit, nullptr);
  ASSERT_TRUE(b.log.waitFor([&](const std::vector<Event> &all) {
    return std::any_of(all.begin(), all.end(), [&](const Event &e) { return e.event == VX_EVENT_DTMF && e.value == five; });
  }));
  ASSERT_TRUE(playFor(1.0));
  EXPECT_FALSE(ended(beep)) << "a beep without duration ended by itself";
  EXPECT_FALSE(ended(digit)) << "a telephone event without duration ended by itself";
  for (VXStreamGenerator g : {beep, digit}) {
    ASSERT_EQ(VXStreamGeneratorStop(g), VX_OK);
    EXPECT_TRUE(a.log.waitEvent(VX_EVENT_GENERATOR_END, reinterpret_cast<uintptr_t>(g)));
    EXPECT_EQ(VXStreamGeneratorStop(g), VX_E_HANDLE);
  }
  // The held digit really ended: the next one gets through, reported once.
  ASSERT_NE(VXStreamGeneratorStart(a.stream, VX_TONE_DTMF_FIRST + 7, 40, 0, 0, 0, 1, a.rtp), nullptr);
  EXPECT_TRUE(b.log.waitFor([&](const std::vector<Event> &all) {
    return std::any_of(all.begin(), all.end(),
                       [&](const Event &e) { return e.event == VX_EVENT_DTMF && e.value == VX_TONE_DTMF_FIRST + 7; });
  }));
  ASSERT_EQ(VXStreamOutputStop(a.stream), VX_OK);
  // The beep sounded through the whole second, not for a default length.
  auto wav = readWav(path("out0.wav"));
  ASSERT_TRUE(wav);
  int beeping = 0;  // 100 ms stretches with the beep in them
  const size_t window = static_cast<size_t>(wav->rate / 10);
  for (size_t at = 0; at + window <= wav->samples.size(); at += window)
    if (toneShare({wav->samples.begin() + static_cast<std::ptrdiff_t>(at),
                   wav->samples.begin() + static_cast<std::ptrdiff_t>(at + window)},
                  wav->rate, 1000) > 0.2)
      ++beeping;
  EXPECT_GE(beeping, 8);
}

// Elements of a factory in the engine's pipeline, at any depth.
int elementsMade(const char *factory) {
  auto engine = vx::media::currentEngine();
  int count = 0;
  GstIterator *it = gst_bin_iterate_recurse(GST_BIN(engine->pipeline()));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElementFactory *made = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
    if (made && std::strcmp(GST_OBJECT_NAME(made), factory) == 0) ++count;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return count;
}

// The voice processing bits put the voice processor into the microphone chain and its echo probe into
// the speaker chain of that stream only; the call's audio still passes through them.
TEST_F(MediaCallTest, VoiceProcessingModulesRunTheVoiceProcessorAndAudioStillPasses) {
  GstElementFactory *installed = gst_element_factory_find("webrtcdsp");
  if (!installed) GTEST_SKIP() << "webrtcdsp is not installed";
  gst_object_unref(installed);
  ASSERT_NO_FATAL_FAILURE(call(false));
  EXPECT_EQ(elementsMade("webrtcdsp"), 0) << "the base module alone needs no voice processing";
  ASSERT_EQ(VXStreamModulesSet(a.stream, VX_MODULE_BASE | VX_MODULE_AEC | VX_MODULE_AGC | VX_MODULE_NR), VX_OK);
  ASSERT_TRUE(waitUntil([] { return elementsMade("webrtcdsp") == 1 && elementsMade("webrtcechoprobe") == 1; }));
  // A's microphone now passes the processor: B keeps hearing A's tone.
  const long from = fileSize(path("out1.wav"));
  ASSERT_TRUE(waitUntil([&] { return fileSize(path("out1.wav")) > from + 2 * kToneRate * 2; }));
  ASSERT_EQ(VXStreamOutputStop(b.stream), VX_OK);
  auto wav = readWav(path("out1.wav"));
  ASSERT_TRUE(wav);
  EXPECT_GT(medianShare(*wav, kToneA, 1.0), 0.5);
  ASSERT_EQ(VXStreamModulesSet(a.stream, VX_MODULE_BASE), VX_OK);
  EXPECT_TRUE(waitUntil([] { return elementsMade("webrtcdsp") == 0 && elementsMade("webrtcechoprobe") == 0; }));
}

// The share of a DTMF pair in the loudest stretch of a recording where the pair sounds.
double bestPairShare(const Wav &wav, double f1, double f2, double *otherShare, double other) {
  const size_t window = static_cast<size_t>(wav.rate / 10);
  double best = 0;
  for (size_t at = 0; at + window <= wav.samples.size(); at += window / 2) {
    std::vector<int16_t> part(wav.samples.begin() + static_cast<std::ptrdiff_t>(at),
                              wav.samples.begin() + static_cast<std::ptrdiff_t>(at + window));
    const double share = toneShare(part, wav.rate, f1) + toneShare(part, wav.rate, f2);
    if (share > best) {
      best = share;
      *otherShare = toneShare(part, wav.rate, other);
    }
  }
  return best;
}

TEST_F(MediaCallTest, InbandDigitReplacesTheMicrophoneAndIsHeard) {
  ASSERT_NO_FATAL_FAILURE(call(false));
  VXStreamGenerator digit = VXStreamGeneratorStart(a.stream, VX_TONE_DTMF_FIRST + 1, 600, 0, 0, 0, 1, nullptr);  // "1"
  ASSERT_NE(digit, nullptr);
  ASSERT_TRUE(a.log.waitEvent(VX_EVENT_GENERATOR_END, reinterpret_cast<uintptr_t>(digit)));
  EXPECT_TRUE(b.log.waitFor([&](const std::vector<Event> &all) {
    for (const Event &e : all)
      if (e.event == VX_EVENT_DTMF && e.handle == reinterpret_cast<uintptr_t>(b.rtp) && e.value == VX_TONE_DTMF_FIRST + 1)
        return true;
    return false;
  })) << "the far side did not detect the digit in the audio";
  ASSERT_TRUE(waitAudio(path("out1.wav"), 3.0));  // a little of A's tone after the digit
  ASSERT_EQ(VXStreamOutputStop(b.stream), VX_OK);
  auto wav = readWav(path("out1.wav"));
  ASSERT_TRUE(wav);
  double microphone = 1;
  EXPECT_GT(bestPairShare(*wav, 697, 1209, &microphone, kToneA), 0.8);
  EXPECT_LT(microphone, 0.05) << "the microphone was not replaced while the digit played";
  EXPECT_GT(medianShare(*wav, kToneA, 0.5), 0.5) << "the microphone did not come back";
}

// The detector listens to each coder's decoded audio: G.711 at its own rate in passing, the
// wideband coders through a branch that resamples for it.
class InbandDetectTest : public MediaCallTest, public ::testing::WithParamInterface<int> {};

TEST_P(InbandDetectTest, DigitsInTheAudioAreReportedOnceInOrder) {
  ASSERT_NO_FATAL_FAILURE(call(false, GetParam()));
  auto heard = [&] {
    std::vector<long> out;
    for (const Event &e : b.log.events())
      if (e.event == VX_EVENT_DTMF && e.handle == reinterpret_cast<uintptr_t>(b.rtp)) out.push_back(e.value);
    return out;
  };
  for (int kind : {VX_TONE_DTMF_FIRST + 5, VX_TONE_DTMF_FIRST + 7}) {
    VXStreamGenerator digit = VXStreamGeneratorStart(a.stream, kind, 300, 0, 0, 0, 1, nullptr);
    ASSERT_NE(digit, nullptr);
    ASSERT_TRUE(a.log.waitEvent(VX_EVENT_GENERATOR_END, reinterpret_cast<uintptr_t>(digit)));
    ASSERT_TRUE(b.log.waitFor([&](const std::vector<Event> &all) {
      return std::any_of(all.begin(), all.end(),
                         [&](const Event &e) { return e.event == VX_EVENT_DTMF && e.value == kind; });
    })) << "the far side did not detect digit " << kind << " in the audio";
  }
  // A digit reported twice (by two detectors) would come before the next one.
  EXPECT_EQ(heard(), (std::vector<long>{VX_TONE_DTMF_FIRST + 5, VX_TONE_DTMF_FIRST + 7}));
}

INSTANTIATE_TEST_SUITE_P(Coders, InbandDetectTest,
                         ::testing::Values(VX_CODER_PCMU, VX_CODER_PCMA, VX_CODER_G722, VX_CODER_OPUS),
                         [](const auto &param) {
                           char name[32];
                           VXStreamCodecNameGet(param.param, name, sizeof name);
                           return std::string(name);
                         });

// The digit detector listens to the received audio only where the peer has no telephone events to
// send its digits as: a call with them decodes its audio without one.
class DigitDetectorTest : public MediaCallTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DigitDetectorTest, RunsOnlyWhereThePeerHasNoTelephoneEvents) {
  const bool events = GetParam();
  ASSERT_NO_FATAL_FAILURE(call(events));
  ASSERT_TRUE(waitUntil([] { return elementsMade("mulawdec") == 2; })) << "each side decodes the other's audio";
  EXPECT_EQ(elementsMade("dtmfdetect"), events ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(Peers, DigitDetectorTest, ::testing::Bool(), [](const auto &param) {
  return std::string(param.param ? "WithTelephoneEvents" : "WithoutTelephoneEvents");
});

// A call that sends no digit has no telephone-event source (nor its thread); the first digit makes
// it, and every later digit goes through the same one.
TEST_F(MediaCallTest, TheTelephoneEventSourceIsMadeByTheFirstDigitOnly) {
  ASSERT_NO_FATAL_FAILURE(call(true));
  ASSERT_TRUE(waitUntil([] { return elementsMade("mulawdec") == 2; })) << "each side decodes the other's audio";
  EXPECT_EQ(elementsMade("rtpdtmfsrc"), 0);
  auto digitsHeard = [&] {
    const std::vector<Event> all = b.log.events();
    return std::count_if(all.begin(), all.end(), [](const Event &e) { return e.event == VX_EVENT_DTMF; });
  };
  for (int kind : {VX_TONE_DTMF_FIRST + 1, VX_TONE_DTMF_FIRST + 2}) {
    const long before = digitsHeard();
    ASSERT_NE(VXStreamGeneratorStart(a.stream, kind, 40, 0, 0, 0, 1, a.rtp), nullptr);
    ASSERT_TRUE(waitUntil([&] { return digitsHeard() == before + 1; })) << "digit " << kind << " not heard";
    EXPECT_EQ(elementsMade("rtpdtmfsrc"), 1);
  }
}

TEST_F(MediaCallTest, SignalsReportTheirEndsAndLevelsAndRecordingsStayValid) {
  ASSERT_NO_FATAL_FAILURE(call(false));
  writeWav(path("short.wav"), sine(600, 8000, 0.3), 8000);
  VXStreamPlayer player = VXStreamPlayerStart(a.stream, path("short.wav").c_str(), 1, 0);
  VXStreamGenerator beep = VXStreamGeneratorStart(a.stream, VX_TONE_BEEP, 100, 0, 0, 1, 0, nullptr);
  VXStreamMonitor meter = VXStreamMonitorStart(a.stream, VX_MONITOR_METER, 1, 50);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(beep, nullptr);
  ASSERT_NE(meter, nullptr);
  const char *names[] = {"rec-pcm.wav", "rec-ulaw.wav", "rec-alaw.wav"};
  const int formats[] = {VX_RECORD_PCM16, VX_RECORD_ULAW, VX_RECORD_ALAW};
  const int wavFormats[] = {1, 7, 6};
  VXStreamRecorder recorders[3];
  for (int i = 0; i < 3; ++i) ASSERT_NE(recorders[i] = VXStreamRecorderStart(a.stream, path(names[i]).c_str(), formats[i]), nullptr);
  ASSERT_EQ(VXStreamOutputLevelSet(a.stream, 30000), VX_OK);
  EXPECT_TRUE(a.log.waitEvent(VX_EVENT_PLAYER_END, reinterpret_cast<uintptr_t>(player)));
  EXPECT_TRUE(a.log.waitEvent(VX_EVENT_GENERATOR_END, reinterpret_cast<uintptr_t>(beep)));
  EXPECT_TRUE(a.log.waitFor([&](const std::vector<Event> &all) {
    for (const Event &e : all)
      if (e.event == VX_EVENT_MONITOR && e.handle == reinterpret_cast<uintptr_t>(meter) && e.value > 1000) return true;
    return false;
  })) << "no meter reading of the peer's tone";
  EXPECT_TRUE(a.log.waitFor([](const std::vector<Event> &all) {
    for (const Event &e : all)
      if (e.event == VX_EVENT_LEVEL && e.handle == 1 && e.value == 30000) return true;
    return false;
  }));
  ASSERT_TRUE(waitAudio(path("rec-pcm.wav"), 1.0));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(VXStreamRecorderStop(recorders[i]), VX_OK);  // mid-call
  for (int i = 0; i < 3; ++i) {
    auto wav = readWav(path(names[i]));
    ASSERT_TRUE(wav) << names[i] << " is not a complete WAV";
    EXPECT_EQ(wav->format, wavFormats[i]) << names[i];
    EXPECT_GT(medianShare(*wav, kToneB, 0.5), 0.1) << names[i] << " misses the far side";
    EXPECT_GT(medianShare(*wav, kToneA, 0.5), 0.1) << names[i] << " misses the near side";
  }
  EXPECT_EQ(VXStreamRecorderStop(recorders[0]), VX_E_HANDLE);
}

// A stream in the middle bridges two far ends: each hears the other through it.
TEST_F(MediaCallTest, BridgedSessionsLetTheFarEndsHearEachOther) {
  a.open(0);
  b.open(1);
  EventLog middleLog;
  VXStream middle = VXStreamOpen("bridge", &EventLog::callback, &middleLog);
  ASSERT_NE(middle, nullptr);
  ASSERT_EQ(VXStreamAudioIdsSet(middle, VX_DEVICE_NONE, VX_DEVICE_NONE), VX_OK);
  Side toA, toB;
  toA.stream = toB.stream = middle;
  for (Side *s : {&toA, &toB}) {
    s->rtp = VXStreamRtpOpen(middle, 0, 0, "127.0.0.1", 0, 0);
    ASSERT_NE(s->rtp, nullptr);
    ASSERT_EQ(VXStreamRtpLocalPortGet(s->rtp, &s->port), VX_OK);
  }
  connectSides(a, toA, VX_CODER_PCMU);
  connectSides(b, toB, VX_CODER_PCMA);
  ASSERT_EQ(VXStreamRtpConnectTo(toA.rtp, toB.rtp, 1), VX_OK);
  a.start();
  b.start();
  for (Side *s : {&toA, &toB}) {
    ASSERT_EQ(VXStreamRtpReceiveStart(s->rtp), VX_OK);
    ASSERT_EQ(VXStreamRtpSendStart(s->rtp), VX_OK);
  }
  ASSERT_TRUE(waitAudio(path("out0.wav"), 2.0));
  ASSERT_TRUE(waitAudio(path("out1.wav"), 2.0));
  ASSERT_EQ(VXStreamOutputStop(a.stream), VX_OK);
  ASSERT_EQ(VXStreamOutputStop(b.stream), VX_OK);
  for (auto [file, heard, own] : {std::tuple{"out0.wav", kToneB, kToneA}, std::tuple{"out1.wav", kToneA, kToneB}}) {
    auto wav = readWav(path(file));
    ASSERT_TRUE(wav) << file;
    EXPECT_GT(medianShare(*wav, heard, 1.0), 0.5) << file;
    EXPECT_LT(medianShare(*wav, own, 1.0), 0.02) << file << " hears itself";
  }
}

// A peer that falls silent now and then (each pause longer than the speakers wait before silence
// stands in for it) leaves the speakers' recording as long as the call: the silence starts where the
// peer's audio stopped, not where its absence was noticed. The peer is heard again after each pause.
TEST_F(MediaCallTest, SpeakersKeepRealTimeWhileThePeerFallsSilent) {
  using namespace std::chrono;
  constexpr int kPauses = 5;
  constexpr auto kPause = milliseconds(500);  // what the peer does, not a wait for the engine
  a.open(0);
  b.open(1);
  connectSides(a, b, VX_CODER_PCMU);
  b.start();
  const auto started = steady_clock::now();
  a.start();
  ASSERT_TRUE(a.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(a.rtp)));
  for (int i = 0; i < kPauses; ++i) {
    ASSERT_EQ(VXStreamRtpSendStop(b.rtp), VX_OK);
    std::this_thread::sleep_for(kPause);
    ASSERT_EQ(VXStreamRtpSendStart(b.rtp), VX_OK);
    std::this_thread::sleep_for(kPause);
  }
  const auto before = steady_clock::now();
  ASSERT_EQ(VXStreamOutputStop(a.stream), VX_OK);
  auto wav = readWav(path("out0.wav"));
  ASSERT_TRUE(wav);
  const double recorded = static_cast<double>(wav->samples.size()) / wav->rate;
  const double lasted = duration<double>(before - started).count();
  // The start waits on the engine's thread: a little less.
  EXPECT_GE(recorded, lasted - 0.25) << "recorded " << recorded << " s of a call of " << lasted << " s";
  EXPECT_GT(medianShare(*wav, kToneB, 0.3), 0.5) << "the peer was not heard after its last pause";
}

// A stream with two sessions (a conference) hears both far ends at once; once the session that drove
// its speakers closes, the other is still heard, and alone.
TEST_F(MediaCallTest, AConferenceHearsBothFarEndsAndTheSecondAloneOnceTheFirstCloses) {
  a.open(0, VX_DEVICE_NONE);
  b.open(1, VX_DEVICE_NONE);
  Side toA, toB;
  toA.open(VX_DEVICE_NONE, 0);
  toB.stream = toA.stream;
  toB.rtp = VXStreamRtpOpen(toB.stream, 0, 0, "127.0.0.1", 0, 0);
  ASSERT_NE(toB.rtp, nullptr);
  ASSERT_EQ(VXStreamRtpLocalPortGet(toB.rtp, &toB.port), VX_OK);
  connectSides(a, toA, VX_CODER_PCMU);
  connectSides(b, toB, VX_CODER_PCMA);
  a.start();
  b.start();
  toA.start();
  ASSERT_EQ(VXStreamRtpReceiveStart(toB.rtp), VX_OK);
  ASSERT_EQ(VXStreamRtpSendStart(toB.rtp), VX_OK);
  ASSERT_TRUE(waitAudio(path("out0.wav"), 2.0));
  const long bytesWhenClosed = fileSize(path("out0.wav"));
  ASSERT_EQ(VXStreamRtpClose(toA.rtp), VX_OK);
  ASSERT_TRUE(waitUntil([&] { return fileSize(path("out0.wav")) > bytesWhenClosed + 2 * 2 * kToneRate; }));
  ASSERT_EQ(VXStreamOutputStop(toA.stream), VX_OK);
  auto wav = readWav(path("out0.wav"));
  ASSERT_TRUE(wav);
  const size_t closedAt = std::min(wav->samples.size(), static_cast<size_t>(bytesWhenClosed - 44) / 2);
  const auto cut = wav->samples.begin() + static_cast<std::ptrdiff_t>(closedAt);
  Wav both = *wav, alone = *wav;
  both.samples.assign(wav->samples.begin(), cut);
  alone.samples.assign(cut, wav->samples.end());
  for (auto [part, freq, least, most] :
       {std::tuple{&both, kToneA, 0.3, 0.7}, std::tuple{&both, kToneB, 0.3, 0.7},
        std::tuple{&alone, kToneA, 0.0, 0.02}, std::tuple{&alone, kToneB, 0.5, 1.0}}) {
    const double share = medianShare(*part, freq, 1.0);
    EXPECT_GE(share, least) << freq << " Hz " << (part == &both ? "with both" : "after the first closed");
    EXPECT_LE(share, most) << freq << " Hz " << (part == &both ? "with both" : "after the first closed");
  }
}

// The best share of one frequency over the 100 ms stretches of a recording.
double bestShare(const Wav &wav, double freq) {
  double other = 0;
  return bestPairShare(wav, freq, freq, &other, freq) / 2;
}

// A few lines of Python as the far end: it hears our tone, we hear its tone, and the session latches
// to the port the peer really sends from although signalling gave a wrong one.
TEST_F(MediaCallTest, IndependentPeerHearsUsAndWeLatchToItsRealPort) {
  a.open(0);
  ASSERT_EQ(VXStreamRtpFormatSet(a.rtp, VX_CODER_PCMU, 20), VX_OK);
  int wrongPort = 0;
  {
    VXStreamRtp spare = VXStreamRtpOpen(a.stream, 0, 0, "127.0.0.1", 0, 0);  // a bound port nobody reads
    ASSERT_NE(spare, nullptr);
    ASSERT_EQ(VXStreamRtpLocalPortGet(spare, &wrongPort), VX_OK);
  }
  ASSERT_EQ(VXStreamRtpRemoteSet(a.rtp, "127.0.0.1", wrongPort), VX_OK);
  a.start();
  ChildProcess peer({"python3", VX_RTP_PEER, "--target", "127.0.0.1:" + std::to_string(a.port), "--tone", "440",
                     "--seconds", "3", "--record", path("peer.wav")},
                    path("peer.log"));
  ASSERT_TRUE(peer.started());
  auto exitCode = peer.waitExit(std::chrono::seconds(20));
  ASSERT_TRUE(exitCode && *exitCode == 0) << peer.output();
  int peerPort = 0;
  ASSERT_EQ(std::sscanf(peer.output().c_str(), "port %d", &peerPort), 1) << peer.output();
  char address[32];
  int latched = 0;
  ASSERT_EQ(VXStreamRtpRemoteGet(a.rtp, address, sizeof address, &latched), VX_OK);
  EXPECT_EQ(latched, peerPort);
  EXPECT_STREQ(address, "127.0.0.1");
  expectWeAndThePeerHeardEachOther(peer);
}

// A microphone input that runs out and signals that end do not end the chains they fed: afterwards a
// beep is still heard on A's speakers and, sent over RTP, by B.
TEST_F(MediaCallTest, InputsAndSignalsThatEndLeaveTheCallRunning) {
  writeWav(path("in0.wav"), sine(kToneA, kToneRate, 0.3), kToneRate);  // A says little
  writeWav(path("short.wav"), sine(600, 8000, 0.3), 8000);
  ASSERT_NO_FATAL_FAILURE(call(false));
  VXStreamPlayer player = VXStreamPlayerStart(a.stream, path("short.wav").c_str(), 1, 0);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(a.log.waitEvent(VX_EVENT_PLAYER_END, reinterpret_cast<uintptr_t>(player)));
  const long said = fileSize(path("out1.wav"));
  ASSERT_TRUE(waitUntil([&] { return fileSize(path("out1.wav")) > said + kToneRate * 2; }));  // A's file is over
  VXStreamGenerator beep = VXStreamGeneratorStart(a.stream, VX_TONE_BEEP, 400, 0, 0, 1, 1, nullptr);
  ASSERT_NE(beep, nullptr);
  ASSERT_TRUE(a.log.waitEvent(VX_EVENT_GENERATOR_END, reinterpret_cast<uintptr_t>(beep)));
  const long heard = fileSize(path("out1.wav"));
  ASSERT_TRUE(waitUntil([&] { return fileSize(path("out1.wav")) > heard + kToneRate; }));
  ASSERT_EQ(VXStreamOutputStop(a.stream), VX_OK);
  ASSERT_EQ(VXStreamOutputStop(b.stream), VX_OK);
  // Past the first second, when A's file and the player were over, 1 kHz is the beep alone (on A's
  // speakers mixed with B's tone, about half).
  for (const char *file : {"out0.wav", "out1.wav"}) {
    auto wav = readWav(path(file));
    ASSERT_TRUE(wav) << file;
    Wav later = *wav;
    later.samples.erase(later.samples.begin(),
                        later.samples.begin() + std::min<std::ptrdiff_t>(wav->rate, std::ssize(wav->samples)));
    EXPECT_GT(bestShare(later, kToneA), 0.3) << file << " misses the beep after the other signals ended";
  }
}

// A far end that only counts: the arrival time of each datagram on a loopback UDP port.
class PacketCounter {
 public:
  PacketCounter() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    reader_ = std::thread([this] {
      char packet[2048];
      pollfd p{fd_, POLLIN, 0};
      while (!stop_) {
        if (::poll(&p, 1, 20) <= 0 || ::recv(fd_, packet, sizeof packet, 0) <= 0) continue;
        std::lock_guard lock(mutex_);
        arrivals_.push_back(std::chrono::steady_clock::now());
      }
    });
  }
  ~PacketCounter() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  std::vector<std::chrono::steady_clock::time_point> arrivals() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards arrivals_
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
  std::thread reader_;
};

// A call that starts when the engine has run a while (another call on it for two seconds) keeps real
// time from its start: its speakers' recording is as long as the call, not that plus the engine's
// age in silence, and its packets leave one per packet time, not the engine's age of them at once.
TEST_F(MediaTest, ACallStartedLateKeepsRealTimeOnItsSpeakersAndOnTheWire) {
  using namespace std::chrono;
  Side earlier, late;
  earlier.open(1);
  ASSERT_EQ(VXStreamOutputStart(earlier.stream), VX_OK);
  ASSERT_TRUE(waitAudio(path("out1.wav"), 2.0));
  PacketCounter farEnd;
  ASSERT_GT(farEnd.port(), 0);
  // The speakers first, linked as soon as the stream's graph is up; then the call's session.
  const auto started = steady_clock::now();
  late.stream = VXStreamOpen("vx-test", &EventLog::callback, &late.log);
  ASSERT_NE(late.stream, nullptr);
  ASSERT_EQ(VXStreamAudioIdsSet(late.stream, 0, 0), VX_OK);
  ASSERT_EQ(VXStreamOutputStart(late.stream), VX_OK);
  late.rtp = VXStreamRtpOpen(late.stream, 0, 0, "127.0.0.1", 0, 0);
  ASSERT_NE(late.rtp, nullptr);
  ASSERT_EQ(VXStreamRtpFormatSet(late.rtp, VX_CODER_PCMU, 20), VX_OK);
  ASSERT_EQ(VXStreamRtpPayloadSet(late.rtp, VX_CODER_PCMU, VX_CODER_PCMU, nullptr), VX_OK);
  ASSERT_EQ(VXStreamRtpRemoteSet(late.rtp, "127.0.0.1", farEnd.port()), VX_OK);
  ASSERT_EQ(VXStreamRtpSendStart(late.rtp), VX_OK);
  ASSERT_EQ(VXStreamInputStart(late.stream), VX_OK);
  constexpr int kPackets = 50;  // a second of packets
  ASSERT_TRUE(waitUntil([&] { return farEnd.arrivals().size() >= kPackets; }));
  ASSERT_TRUE(waitAudio(path("out0.wav"), 1.0));
  const auto before = steady_clock::now();
  ASSERT_EQ(VXStreamOutputStop(late.stream), VX_OK);
  const auto stopped = steady_clock::now();
  const auto arrivals = farEnd.arrivals();
  const double sending = duration<double>(arrivals[kPackets - 1] - arrivals[0]).count();
  EXPECT_GT(sending, 0.6) << "a second of packets was sent in " << sending << " s";
  auto wav = readWav(path("out0.wav"));
  ASSERT_TRUE(wav);
  const double recorded = static_cast<double>(wav->samples.size()) / wav->rate;
  const double lasted = duration<double>(stopped - started).count();
  // The start waits on the engine's thread and the last mixer latency is not played yet: a little less.
  EXPECT_LE(recorded, lasted + 0.05) << "recorded " << recorded << " s of a call of " << lasted << " s";
  EXPECT_GE(recorded, duration<double>(before - started).count() - 0.25)
      << "recorded " << recorded << " s of a call of " << lasted << " s";
  EXPECT_EQ(VXStreamClose(late.stream), VX_OK);
  EXPECT_EQ(VXStreamClose(earlier.stream), VX_OK);
}

// What the open descriptors are, for the failure message.
std::string descriptorKinds() {
  std::map<std::string, int> kinds;
  if (DIR *d = ::opendir("/proc/self/fd")) {
    while (const dirent *e = ::readdir(d)) {
      char target[256] = {};
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      if (e->d_name[0] != '.' && ::readlink(link.c_str(), target, sizeof target - 1) > 0)
        ++kinds[std::string(target).substr(0, std::string(target).find_first_of("[:"))];
    }
    ::closedir(d);
  }
  std::string text;
  for (auto &[kind, count] : kinds) text += kind + " " + std::to_string(count) + "; ";
  return text;
}

// Streams with a running RTP session, opened and closed again and again, leave nothing behind.
TEST_F(MediaApiTest, TwoHundredOpenCloseCyclesLeaveNoThreadsDescriptorsOrMemory) {
  // GStreamer's caches and pools and the allocator's arenas grow once by a few MB; a stream graph left
  // behind costs about 180 kB, 36 MB over the cycles, so the slack tells the two apart.
  constexpr int kWarmUp = 50, kCycles = 200;
  constexpr long kIdlePoolThreads = 2;  // GStreamer keeps a few idle streaming threads for reuse
  constexpr long kHeapSlackKb = 8 * 1024;
  const long threadsAtRest = entries("/proc/self/task") + kIdlePoolThreads;
  // Streaming threads end shortly after their stream, and what they held goes with them; a leaked
  // thread per cycle would never let the count come back.
  auto settled = [&] {
    Footprint f;
    EXPECT_TRUE(waitUntil([&] { return (f = footprint()).threads <= threadsAtRest; })) << "threads " << f.threads;
    return footprint();
  };
  auto cycle = [] {
    EventLog log;
    VXStream stream = VXStreamOpen("cycle", &EventLog::callback, &log);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(VXStreamAudioIdsSet(stream, VX_DEVICE_NONE, VX_DEVICE_NONE), VX_OK);
    VXStreamRtp rtp = VXStreamRtpOpen(stream, 0, 0, "127.0.0.1", 0, 0);
    ASSERT_NE(rtp, nullptr);
    ASSERT_EQ(VXStreamRtpRemoteSet(rtp, "127.0.0.1", 9), VX_OK);
    ASSERT_EQ(VXStreamRtpReceiveStart(rtp), VX_OK);
    ASSERT_EQ(VXStreamRtpSendStart(rtp), VX_OK);
    ASSERT_EQ(VXStreamInputStart(stream), VX_OK);
    ASSERT_EQ(VXStreamOutputStart(stream), VX_OK);
    ASSERT_EQ(VXStreamClose(stream), VX_OK);
  };
  for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
  const Footprint before = settled();
  for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(cycle()) << "cycle " << i;
  const Footprint after = settled();
  EXPECT_LE(after.descriptors, before.descriptors) << descriptorKinds();
  EXPECT_LT(after.heapKb - before.heapKb, kHeapSlackKb) << "heap " << before.heapKb << " kB -> " << after.heapKb << " kB";
}

// The address our RTP goes to.
std::pair<std::string, int> remoteOf(VXStreamRtp rtp) {
  char address[64] = {};
  int port = 0;
  EXPECT_EQ(VXStreamRtpRemoteGet(rtp, address, sizeof address, &port), VX_OK);
  return {address, port};
}

// Threads a session may start beside those it had once its peer was heard: GStreamer's pools keep a
// few streaming threads, and a replaced source's jitter buffer may linger a moment.
constexpr long kThreadSlack = 3;
constexpr long kFloodHeapSlackKb = 8 * 1024;  // a source cost about 130 kB: 2,000 of them, 260 MB

// During a call, another address sends a tone and then 2,000 SSRCs: our audio still goes to the peer,
// nothing of ours reaches the intruder, the user hears the peer and not the intruder, and the session
// holds no more threads or memory than before.
TEST_F(MediaCallTest, AThirdPartyNeitherTakesOverTheCallNorIsHeardNorGrowsTheSession) {
  constexpr double kIntruderTone = 2000.0;
  ASSERT_NO_FATAL_FAILURE(call(false));
  ASSERT_TRUE(waitAudio(path("out0.wav"), 0.5));
  const Footprint before = footprint();
  ChildProcess intruder({"python3", VX_RTP_PEER, "--bind", "127.0.0.5", "--target", "127.0.0.1:" + std::to_string(a.port),
                         "--tone", "2000", "--seconds", "3", "--record", path("intruder.wav"), "--flood-ssrcs", "2000",
                         "--flood-after", "1.5"},
                        path("intruder.log"));
  ASSERT_TRUE(intruder.started());
  auto exitCode = intruder.waitExit(std::chrono::seconds(30));
  ASSERT_TRUE(exitCode && *exitCode == 0) << intruder.output();
  EXPECT_EQ(remoteOf(a.rtp), std::make_pair(std::string("127.0.0.1"), b.port));
  EXPECT_NE(intruder.output().find("received 0\n"), std::string::npos) << intruder.output();
  const Footprint after = footprint();
  EXPECT_LE(after.threads, before.threads + kThreadSlack);
  EXPECT_LT(after.heapKb - before.heapKb, kFloodHeapSlackKb);
  ASSERT_EQ(VXStreamOutputStop(a.stream), VX_OK);
  ASSERT_EQ(VXStreamOutputStop(b.stream), VX_OK);
  auto heardByA = readWav(path("out0.wav"));
  auto heardByB = readWav(path("out1.wav"));
  ASSERT_TRUE(heardByA && heardByB);
  EXPECT_LT(bestShare(*heardByA, kIntruderTone), 0.1) << "the intruder was heard";
  EXPECT_GT(medianShare(*heardByA, kToneB, 3), 0.5) << "the peer was not heard throughout";
  EXPECT_GT(medianShare(*heardByB, kToneA, 3), 0.5) << "the peer did not hear us throughout";
}

// A peer behind a NAT: signalling names one address, it sends from another. It is learned and heard
// both ways, and 2,000 SSRCs from its own address then leave threads and memory where they were.
TEST_F(MediaCallTest, ANatedPeerIsLearnedAndHeardAndItsSsrcFloodIsBounded) {
  a.open(0);
  ASSERT_EQ(VXStreamRtpFormatSet(a.rtp, VX_CODER_PCMU, 20), VX_OK);
  ASSERT_EQ(VXStreamRtpRemoteSet(a.rtp, "127.0.0.9", 9), VX_OK);
  a.start();
  ChildProcess peer({"python3", VX_RTP_PEER, "--bind", "127.0.0.6", "--target", "127.0.0.1:" + std::to_string(a.port),
                     "--tone", "440", "--seconds", "4", "--record", path("peer.wav"), "--flood-ssrcs", "2000",
                     "--flood-after", "2"},
                    path("peer.log"));
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(a.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(a.rtp)));
  ASSERT_TRUE(waitUntil([&] { return remoteOf(a.rtp).first == "127.0.0.6"; })) << "the peer was not learned";
  // A session refreshed with the same address keeps what was learned.
  ASSERT_EQ(VXStreamRtpRemoteSet(a.rtp, "127.0.0.9", 9), VX_OK);
  EXPECT_EQ(remoteOf(a.rtp).first, "127.0.0.6");
  const Footprint learned = footprint();
  auto exitCode = peer.waitExit(std::chrono::seconds(30));
  ASSERT_TRUE(exitCode && *exitCode == 0) << peer.output();
  int peerPort = 0;
  ASSERT_EQ(std::sscanf(peer.output().c_str(), "port %d", &peerPort), 1) << peer.output();
  EXPECT_EQ(remoteOf(a.rtp), std::make_pair(std::string("127.0.0.6"), peerPort));
  const Footprint after = footprint();
  EXPECT_LE(after.threads, learned.threads + kThreadSlack);
  EXPECT_LT(after.heapKb - learned.heapKb, kFloodHeapSlackKb);
  expectWeAndThePeerHeardEachOther(peer);
}

// The 10 ms stretches of a received tone that are (nearly) silent, from a little after the tone
// first sounds to a little before the recording ends (the last mixer period may not be written).
std::vector<double> silentStretches(const Wav &wav) {
  const size_t window = static_cast<size_t>(wav.rate / 100);
  std::vector<double> levels;
  for (size_t at = 0; at + window <= wav.samples.size(); at += window)
    levels.push_back(rms({wav.samples.begin() + static_cast<std::ptrdiff_t>(at),
                          wav.samples.begin() + static_cast<std::ptrdiff_t>(at + window)}));
  std::vector<double> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const double loud = sorted.empty() ? 0 : sorted[sorted.size() * 3 / 4];
  const auto first = std::find_if(levels.begin(), levels.end(), [&](double l) { return l > loud / 2; });
  std::vector<double> silent;  // seconds into the recording
  for (auto it = first + std::min<std::ptrdiff_t>(30, levels.end() - first); it + 5 < levels.end(); ++it)
    if (*it < loud / 4) silent.push_back(static_cast<double>(it - levels.begin()) / 100);
  return silent;
}

// A call while the machine is busy (a thread of the test spinning on a core, as a build or another
// program would): the received tone has no gap. A stall of the receiving threads must not reset the
// jitter buffer or make the speaker mixer play silence for audio that came late.
TEST_F(MediaCallTest, ACallOnABusyMachineHasNoGapsInWhatIsHeard) {
  std::atomic<bool> spinning{true};
  std::thread busy([&] {
    while (spinning.load(std::memory_order_relaxed)) {
    }
  });
  ASSERT_NO_FATAL_FAILURE(call(false));
  const bool heard = waitAudio(path("out1.wav"), 5.0) && waitAudio(path("out0.wav"), 5.0);
  EXPECT_EQ(VXStreamOutputStop(a.stream), VX_OK);
  EXPECT_EQ(VXStreamOutputStop(b.stream), VX_OK);
  spinning = false;
  busy.join();
  ASSERT_TRUE(heard);
  for (const char *file : {"out0.wav", "out1.wav"}) {
    auto wav = readWav(path(file));
    ASSERT_TRUE(wav) << file;
    const std::vector<double> silent = silentStretches(*wav);
    EXPECT_TRUE(silent.empty()) << file << ": " << silent.size() << " silent 10 ms stretches, the first at "
                                << (silent.empty() ? 0 : silent.front()) << " s";
  }
}

}  // namespace
}  // namespace vx::test
