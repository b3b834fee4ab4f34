// The stream manager on the real engine with its file backend: engine life, RTP sessions in the port
// range, device users, ringing and tones that give back what they took, the conference bridge, and
// reports that reach the owner posted, on the events thread, never under the stream lock.
#include <pthread.h>

#include <atomic>
#include <future>

#include "engineapi/Enums.hpp"
#include "params/CVXAudioParam.hpp"
#include "media/stream/CVXStm.hpp"
#include "media/stream/CVXStmRtp.hpp"
#include "media/stream/StmRules.hpp"
#include "tests/mediaengine/MediaFixture.hpp"

namespace vx::test {
namespace {

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer the engine's file devices of the far ends in the bridge stay silent, so the
// sanitizer run checks the bridge's sessions and locking and the plain run checks the audio.
constexpr bool kCheckAudio = false;
#else
constexpr bool kCheckAudio = true;
#endif

class GstEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { gst_deinit(); }
};
[[maybe_unused]] const auto* const kGstEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// What a stream reported to its owner, with the name of the thread it arrived on.
struct Owner {
  struct Report {
    int event;
    long a, b;
    std::string thread;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Report> reports;
  std::function<void()> onReport;  // runs first, outside the owner's mutex

  static void callback(void* self, int event, long a, long b) {
    auto* owner = static_cast<Owner*>(self);
    if (owner->onReport) owner->onReport();
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(owner->mutex);
    owner->reports.push_back({event, a, b, name});
    owner->changed.notify_all();
  }
  bool waitFor(int event, long a) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kDeadline, [&] {
      for (const Report& r : reports)
        if (r.event == event && r.a == a) return true;
      return false;
    });
  }
  std::vector<Report> all() {
    std::lock_guard lock(mutex);
    return reports;
  }
};

class StreamManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxstm-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    writeWav(path("in0.wav"), sine(kToneA, kToneRate, 8), kToneRate);
    writeWav(path("in1.wav"), sine(kToneB, kToneRate, 8), kToneRate);
    ASSERT_TRUE(CVXStm::Init());
    const std::string config = "<VXSSip><Backend>file</Backend><InputFile>" + path("in0.wav") +
                               "</InputFile><InputFile>" + path("in1.wav") + "</InputFile><OutputFile>" +
                               path("out0.wav") + "</OutputFile><OutputFile>" + path("out1.wav") +
                               "</OutputFile></VXSSip>";
    ASSERT_TRUE(CVXStm::SetConfiguration(config.c_str()));
  }
  void TearDown() override {
    CVXStm::Shutdown();
    EXPECT_EQ(CVXStm::ReferenceCount(), 0);
    EXPECT_EQ(CVXStm::StreamCount(), 0u) << "the last shutdown closes every stream";
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Closes a stream and waits for a report already on its way, so its owner may go.
  static void close(CVXStm* stream) {
    CVXStm::Close(stream);
    CVXStm::FlushReports();
  }
  CVXStm* open(Owner& owner) {
    CVXStm* stream = CVXStm::Open(&Owner::callback, &owner);
    EXPECT_NE(stream, nullptr);
    return stream;
  }

  std::string dir_;
};

TEST_F(StreamManagerTest, ConfigurationChangesAreRefusedWhileAStreamExists) {
  EXPECT_EQ(CVXStm::InputDeviceCount(), 2);
  Owner owner;
  CVXStm* stream = open(owner);
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(CVXStm::Reset());
  EXPECT_FALSE(CVXStm::SetConfiguration("<VXSSip><Backend>null</Backend></VXSSip>"));
  EXPECT_FALSE(CVXStm::SetConfigurationFile("/dev/null"));
  EXPECT_EQ(CVXStm::InputDeviceCount(), 2) << "the file backend stays";
  close(stream);
  EXPECT_TRUE(CVXStm::Reset());
  EXPECT_EQ(CVXStm::InputDeviceCount(), 2) << "a reset engine gets the configuration again";
  EXPECT_EQ(CVXStm::InputDeviceName(1), path("in1.wav"));
}

TEST_F(StreamManagerTest, ACallsSessionOpensInTheConfiguredPortRange) {
  Owner owner;
  CVXStm* stream = open(owner);
  ASSERT_NE(stream, nullptr);
  // A free stretch of ports: the kernel's pick, then a range above it.
  int base;
  {
    Side probe;
    probe.open(VX_DEVICE_NONE);
    base = probe.port;
    VXStreamClose(probe.stream);
  }
  base = std::min(base, 60000) & ~1;
  const std::pair<int, int> ranges[] = {{base, base + 9}, {base + 10, base + 11}, {0, 0}};  // disjoint
  for (auto [low, high] : ranges) {
    CVXStmRtp* rtp = stream->OpenCallRtp("127.0.0.1", {low, high});
    ASSERT_NE(rtp, nullptr) << low << ".." << high;
    if (low) {
      EXPECT_GE(rtp->LocalPort(), low);
      EXPECT_LE(rtp->LocalPort(), high);
    } else {
      EXPECT_GT(rtp->LocalPort(), 0);
    }
    EXPECT_EQ(rtp->Local().address, "127.0.0.1");
    EXPECT_EQ(rtp->PublicPort(), rtp->LocalPort());
  }
  EXPECT_EQ(stream->RtpCount(), 3u);
  close(stream);
}

TEST_F(StreamManagerTest, RingingSwitchesTheDevicesAndGivesThemBack) {
  Owner owner;
  CVXStm* stream = open(owner);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->SetAudioDeviceId(0, 0));
  ASSERT_TRUE(stream->MuteSpeakers(true));
  ASSERT_TRUE(stream->StartRinging());
  EXPECT_TRUE(stream->Ringing());
  EXPECT_EQ(stream->AudioDeviceIds(), std::make_pair(VX_DEVICE_NONE, VX_DEVICE_PREFERRED));
  EXPECT_EQ(stream->OutputUsers(), 1);
  EXPECT_TRUE(stream->StartRinging()) << "already ringing: nothing more";
  EXPECT_EQ(stream->GeneratorCount(), 1u);
  // Wishes during ringing are kept for later.
  ASSERT_TRUE(stream->SetAudioDeviceId(1, 1));
  ASSERT_TRUE(stream->MuteSpeakers(false));
  EXPECT_EQ(stream->AudioDeviceIds(), std::make_pair(VX_DEVICE_NONE, VX_DEVICE_PREFERRED));
  stream->StopRinging();
  EXPECT_FALSE(stream->Ringing());
  EXPECT_EQ(stream->AudioDeviceIds(), std::make_pair(1, 1));
  EXPECT_FALSE(stream->SpeakersMuted());
  EXPECT_EQ(stream->OutputUsers(), 0);
  EXPECT_EQ(stream->GeneratorCount(), 0u);

  // Ringing over muted speakers: unmuted while it rings, muted again after.
  ASSERT_TRUE(stream->MuteSpeakers(true));
  ASSERT_TRUE(stream->StartRinging());
  EXPECT_FALSE(stream->SpeakersMuted() && !stream->Ringing());
  stream->StopRinging();
  EXPECT_TRUE(stream->SpeakersMuted());

  // Signals off: call-progress tones stay silent.
  stream->SetSignalsEnabled(false);
  EXPECT_TRUE(stream->StartRingback());
  EXPECT_EQ(stream->GeneratorCount(), 0u);
  stream->SetSignalsEnabled(true);
  EXPECT_TRUE(stream->StartRingback());
  EXPECT_EQ(stream->GeneratorCount(), 1u);
  EXPECT_EQ(stream->OutputUsers(), 1);
  stream->StopRingback();
  EXPECT_EQ(stream->GeneratorCount(), 0u);
  EXPECT_EQ(stream->OutputUsers(), 0);
  close(stream);
}

TEST_F(StreamManagerTest, TonesGiveBackExactlyWhatTheyTookWhenTheyEnd) {
  Owner owner;
  CVXStm* stream = open(owner);
  ASSERT_NE(stream, nullptr);
  CVXStmRtp* rtp = stream->OpenRtp(0, 0, "127.0.0.1", false);
  ASSERT_NE(rtp, nullptr);
  ASSERT_TRUE(rtp->SetFormat(VX_CODER_PCMU, 20));
  ASSERT_TRUE(rtp->SetRemote("127.0.0.1", rtp->LocalPort()));
  ASSERT_TRUE(stream->StartTone(60000, true, false));  // a long beep on the device
  ASSERT_TRUE(stream->PlayDtmf('5', true));        // 150 ms, on the device and into RTP
  EXPECT_FALSE(stream->PlayDtmf('x', true));
  EXPECT_EQ(stream->OutputUsers(), 2);
  EXPECT_EQ(stream->InputUsers(), 1);
  EXPECT_EQ(rtp->SendUsers(), 1);
  // The digit ends by itself: the engine's report gives its users back, the beep keeps the device.
  ASSERT_TRUE(waitUntil([&] { return stream->GeneratorCount() == 1; }));
  EXPECT_EQ(stream->OutputUsers(), 1);
  EXPECT_EQ(stream->InputUsers(), 0);
  EXPECT_EQ(rtp->SendUsers(), 0);
  stream->StopTone();
  EXPECT_EQ(stream->OutputUsers(), 0);
  // Ringback into one session cuts the microphone there until it stops.
  VXStreamGenerator ringback = stream->StartGenerator(VX_TONE_RINGBACK, false, 0, false, true, rtp);
  ASSERT_NE(ringback, nullptr);
  EXPECT_FALSE(rtp->MicroRouted());
  EXPECT_EQ(rtp->SendUsers(), 1);
  EXPECT_TRUE(stream->StopGenerator(ringback));
  EXPECT_FALSE(stream->StopGenerator(ringback)) << "given back once only";
  EXPECT_TRUE(rtp->MicroRouted());
  EXPECT_EQ(rtp->SendUsers(), 0);
  EXPECT_EQ(stream->InputUsers(), 0);
  const auto ends = [&] {
    int n = 0;
    for (const auto& r : owner.all()) n += r.event == STMEVENT_GENERATOR;
    return n;
  };
  // Only the digits end by themselves; what the caller stops is not reported back to it. The engine
  // reports in order: once the second digit's end is in, any report of the stops before it is too.
  ASSERT_TRUE(stream->PlayDtmf('7', false));
  EXPECT_TRUE(waitUntil([&] { return ends() >= 2; }));
  CVXStm::FlushReports();
  EXPECT_EQ(ends(), 2);
  close(stream);
}

TEST_F(StreamManagerTest, ReportsArePostedToTheOwnerWithoutTheStreamLock) {
  Owner owner;
  CVXStm* stream = open(owner);
  ASSERT_NE(stream, nullptr);
  // The owner takes a lock of its own (the user agent's) in every report, while another thread holds
  // that lock and works on the stream: a report called under the stream lock deadlocks here.
  std::mutex agentLock;
  std::atomic<bool> entered{false};
  owner.onReport = [&] {
    entered = true;
    std::lock_guard hold(agentLock);
  };
  {
    std::unique_lock hold(agentLock);
    ASSERT_TRUE(stream->SetLevelSpeakers(1234));  // reported by the engine as a level change
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    auto work = std::async(std::launch::async, [&] { return stream->MuteMicro(true); });
    const bool finished = work.wait_for(kDeadline) == std::future_status::ready;
    hold.unlock();
    EXPECT_TRUE(finished) << "the stream stayed locked while its owner was called";
    EXPECT_TRUE(work.get());
  }
  ASSERT_TRUE(owner.waitFor(STMEVENT_LEVEL, 1));
  for (const auto& r : owner.all()) EXPECT_EQ(r.thread, "VXStm events");
  const auto level = owner.all().front();
  EXPECT_EQ(level.b, 1234);
  close(stream);
}

TEST_F(StreamManagerTest, TheConferenceBridgeJoinsTwoLines) {
  // Two far ends talk to two calls of ours; the bridge carries each far end's voice to the other.
  Side far0, far1;
  far0.open(0);
  far1.open(1);
  Owner owner0, owner1;
  CVXStm* line0 = open(owner0);
  CVXStm* line1 = open(owner1);
  ASSERT_TRUE(line0 && line1);
  CVXStmRtp* call0 = line0->OpenRtp(0, 0, "127.0.0.1", false);
  CVXStmRtp* call1 = line1->OpenRtp(0, 0, "127.0.0.1", false);
  ASSERT_TRUE(call0 && call1);
  for (auto [call, far] : {std::pair{call0, &far0}, std::pair{call1, &far1}}) {
    ASSERT_TRUE(call->SetFormat(VX_CODER_PCMU, 20));
    ASSERT_TRUE(call->SetPayload(VX_CODER_PCMU, 0));
    ASSERT_TRUE(call->SetRemote("127.0.0.1", far->port));
    ASSERT_EQ(VXStreamRtpFormatSet(far->rtp, VX_CODER_PCMU, 20), VX_OK);
    ASSERT_EQ(VXStreamRtpPayloadSet(far->rtp, VX_CODER_PCMU, 0, nullptr), VX_OK);
    ASSERT_EQ(VXStreamRtpRemoteSet(far->rtp, "127.0.0.1", call->LocalPort()), VX_OK);
    ASSERT_TRUE(call->StartReceive());
    ASSERT_TRUE(call->StartSend());
  }
  ASSERT_TRUE(line0->JoinConference(*line1));
  EXPECT_FALSE(line1->JoinConference(*line0)) << "joined already";
  EXPECT_TRUE(line1->InConferenceWith(*line0));
  EXPECT_EQ(line0->RtpCount(), 2u);
  if (kCheckAudio) {
    far0.start();
    far1.start();
    for (const char* file : {"out0.wav", "out1.wav"})
      ASSERT_TRUE(waitUntil([&] { return fileSize(path(file)) > 44 + 2 * kToneRate * 2; }))
          << file << " holds " << fileSize(path(file)) << " bytes";
    ASSERT_EQ(VXStreamClose(far0.stream), VX_OK);
    ASSERT_EQ(VXStreamClose(far1.stream), VX_OK);
    for (auto [file, heard, own] : {std::tuple{"out0.wav", kToneB, kToneA}, std::tuple{"out1.wav", kToneA, kToneB}}) {
      auto wav = readWav(path(file));
      ASSERT_TRUE(wav) << file;
      auto last = tail(*wav, 0.5);
      EXPECT_GT(toneShare(last, wav->rate, heard), 0.3) << file << " does not hear the other line";
      EXPECT_LT(toneShare(last, wav->rate, own), 0.05) << file;
    }
  } else {
    VXStreamClose(far0.stream);
    VXStreamClose(far1.stream);
  }
  line1->LeaveConference(*line0);
  EXPECT_FALSE(line0->InConferenceWith(*line1));
  EXPECT_EQ(line0->RtpCount(), 1u);
  EXPECT_EQ(line1->RtpCount(), 1u);
  close(line0);
  // line1 is left for the last shutdown, which closes it and stops the reports.
  CVXStm::Shutdown();
  EXPECT_EQ(CVXStm::StreamCount(), 0u);
}

TEST_F(StreamManagerTest, AudioDeviceChoiceFollowsTheParameters) {
  Owner owner;
  CVXStm* stream = open(owner);
  ASSERT_NE(stream, nullptr);
  VXAudioParam audio = CVXAudioParam::Defaults();
  struct Case {
    const char* recording;
    const char* playback;
    DWORD onlySelected;
    bool ok;
    std::pair<int, int> ids;
  } const cases[] = {
      {"", "", 0, true, {VX_DEVICE_PREFERRED, VX_DEVICE_PREFERRED}},
      {"in1.wav", "out0.wav", 0, true, {1, 0}},
      {"unplugged", "out1.wav", 0, true, {VX_DEVICE_PREFERRED, 1}},
      {"unplugged", "out1.wav", 1, false, {VX_DEVICE_PREFERRED, 1}},
  };
  for (const Case& c : cases) {
    const std::string recording = *c.recording && std::string(c.recording) != "unplugged" ? path(c.recording) : c.recording;
    const std::string playback = *c.playback ? path(c.playback) : "";
    std::snprintf(audio.Recording, sizeof audio.Recording, "%s", recording.c_str());
    std::snprintf(audio.Playback, sizeof audio.Playback, "%s", playback.c_str());
    audio.UseOnlySelected = c.onlySelected;
    if (recording.size() >= sizeof audio.Recording || playback.size() >= sizeof audio.Playback) GTEST_SKIP() << "long temp path";
    EXPECT_EQ(stream->UseAudioDevice(true, audio), c.ok) << c.recording;
    EXPECT_EQ(stream->AudioDeviceIds(), c.ids) << c.recording;
  }
  EXPECT_TRUE(stream->UseAudioDevice(false, audio));
  EXPECT_EQ(stream->AudioDeviceIds(), std::make_pair(VX_DEVICE_NONE, VX_DEVICE_NONE));
  close(stream);
}

TEST_F(StreamManagerTest, CodersFollowTheBandwidthAndThePriorities) {
  const auto lan = CVXStm::Coders(stm::kLan);
  ASSERT_GE(lan.size(), 3u);
  const auto modem = CVXStm::Coders(stm::kModem);
  EXPECT_LT(modem.size(), lan.size());
  for (const auto& c : modem) EXPECT_LE(c.bandwidth, 33600) << c.name;
  const int last = lan.back().coder;
  ASSERT_TRUE(CVXStm::SetCoderPriority(last, 0));
  auto moved = CVXStm::Coders(stm::kLan);
  EXPECT_EQ(moved.front().coder, last);
  EXPECT_TRUE(moved.front().active);
  EXPECT_FALSE(CVXStm::SetCoderPriority(77, 0));
  ASSERT_TRUE(CVXStm::RestoreCoderOrder());
  EXPECT_EQ(CVXStm::Coders(stm::kLan).front().coder, lan.front().coder);
}

TEST_F(StreamManagerTest, AudioFilesAndPropertiesAreCheckedAndClamped) {
  EXPECT_EQ(CVXStm::SetAudioFile(stm::kFileRinging, path("missing.wav").c_str()), ERROR_FILEACCESS);
  EXPECT_EQ(CVXStm::SetAudioFile(stm::kFileRinging, path("in0.wav").c_str()), ERROR_NONE);
  EXPECT_EQ(CVXStm::SetAudioFile(9, path("in0.wav").c_str()), ERROR_INVALIDVALUE);
  CVXStm::SetAudioProperties(stm::kFileBusy, 12, true);
  CVXStm::SetAudioProperties(stm::kFileBeep, -3, false);
  EXPECT_EQ(CVXStm::AudioProperty(VX_TONE_BUSY).gain, 99);
  EXPECT_EQ(CVXStm::AudioProperty(VX_TONE_BEEP).gain, -30);
  EXPECT_FALSE(CVXStm::AudioProperty(VX_TONE_BEEP).augmenting);
}

}  // namespace
}  // namespace vx::test
