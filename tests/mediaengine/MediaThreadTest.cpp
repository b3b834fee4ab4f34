// The engine driven from many threads at once while a call runs: every call of the interface is safe
// from any thread. Short and small, so it also runs under ThreadSanitizer (label thread).
#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "tests/mediaengine/MediaFixture.hpp"

namespace vx::test {
namespace {

class GstEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { gst_deinit(); }
};
[[maybe_unused]] const auto *const kGstEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

class MediaThreadTest : public MediaTest {
 protected:
  // A call here may outlast the fixture's 8 s of A's tone under ThreadSanitizer on a loaded machine
  // (half of it is used on a quiet one), and B would end up hearing silence: A talks for longer.
  void SetUp() override {
    MediaTest::SetUp();
    writeWav(path("in0.wav"), sine(kToneA, kToneRate, kTalkSeconds), kToneRate);
  }
  static constexpr double kTalkSeconds = 40;

  // Runs each job on a thread of its own, all at once, and waits for them.
  static void runTogether(const std::vector<std::function<void()>> &jobs) {
    std::vector<std::thread> threads;
    for (const auto &job : jobs) threads.emplace_back(job);
    for (auto &t : threads) t.join();
  }
  // Counts an interface call that failed on any of the threads.
  void check(bool ok) {
    if (!ok) ++failures_;
  }
  std::atomic<int> failures_{0};

  // The call went on: a second more of A's tone reaches B. Closes both sides.
  void expectTheCallWentOn(Side &a, Side &b) {
    const long from = fileSize(path("out1.wav"));
    ASSERT_TRUE(waitUntil([&] { return fileSize(path("out1.wav")) > from + kToneRate * 2; }));
    ASSERT_EQ(VXStreamOutputStop(b.stream), VX_OK);
    auto wav = readWav(path("out1.wav"));
    ASSERT_TRUE(wav);
    EXPECT_GT(medianShare(*wav, kToneA, 0.5), 0.5);
    EXPECT_EQ(VXStreamClose(a.stream), VX_OK);
    EXPECT_EQ(VXStreamClose(b.stream), VX_OK);
  }
};

// Four threads change levels, mutes, signals, monitors, recorders and routing of a running call while
// the events arrive on the engine's thread; afterwards the call still carries the far side's tone.
TEST_F(MediaThreadTest, ControlsFromManyThreadsDuringACall) {
  Side a, b;
  a.open(0);
  b.open(1);
  connectSides(a, b, VX_CODER_PCMU);
  a.start();
  b.start();
  ASSERT_TRUE(b.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(b.rtp)));
  constexpr int kRounds = 5;
  runTogether({
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          check(VXStreamInputLevelSet(a.stream, static_cast<unsigned>(20000 + 1000 * i)) == VX_OK);
          check(VXStreamOutputMuteSet(a.stream, i % 2) == VX_OK);
          check(VXStreamOutputMuteSet(a.stream, 0) == VX_OK);
        }
      },
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          VXStreamGenerator g = VXStreamGeneratorStart(a.stream, VX_TONE_BEEP, 0, 0, 0, 1, 0, nullptr);
          check(g != nullptr && VXStreamGeneratorStop(g) == VX_OK);
        }
      },
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          VXStreamMonitor m = VXStreamMonitorStart(a.stream, VX_MONITOR_METER, 1, 20);
          check(m != nullptr && VXStreamMonitorStop(m) == VX_OK);
        }
      },
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          const std::string file = path("rec" + std::to_string(i) + ".wav");
          VXStreamRecorder r = VXStreamRecorderStart(a.stream, file.c_str(), VX_RECORD_PCM16);
          check(r != nullptr && VXStreamRecorderStop(r) == VX_OK);
          check(VXStreamAudioInputSet(a.rtp, i % 2 == 0) == VX_OK);
        }
        check(VXStreamAudioInputSet(a.rtp, 1) == VX_OK);
      },
  });
  EXPECT_EQ(failures_.load(), 0);
  expectTheCallWentOn(a, b);
}

// Signals, players and bridges join a running call's mixers and leave them again while audio flows
// through those mixers, as key tones and announcements do all through a call: the mixers' threads
// must never see a pad that went under them. Afterwards the call still carries the far side's tone.
TEST_F(MediaThreadTest, SignalsPlayersAndBridgesComeAndGoWhileAudioFlows) {
  Side a, b;
  a.open(0);
  b.open(1);
  connectSides(a, b, VX_CODER_PCMU);
  // A second session on A's stream, sending to B as well, for a bridge to come and go.
  VXStreamRtp second = VXStreamRtpOpen(a.stream, 0, 0, "127.0.0.1", 0, 0);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(VXStreamRtpFormatSet(second, VX_CODER_PCMU, 20), VX_OK);
  ASSERT_EQ(VXStreamRtpRemoteSet(second, "127.0.0.1", b.port), VX_OK);
  a.start();
  b.start();
  ASSERT_EQ(VXStreamRtpReceiveStart(second), VX_OK);
  ASSERT_TRUE(b.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(b.rtp)));
  // Far longer than a player is let play: one that ended by itself would refuse its stop, and a
  // thread of a loaded machine may well oversleep by the few milliseconds a short file leaves.
  writeWav(path("announcement.wav"), sine(700, kToneRate, 2), kToneRate);
  constexpr int kRounds = 25;
  const auto playing = std::chrono::milliseconds(30);
  runTogether({
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          VXStreamGenerator g = VXStreamGeneratorStart(a.stream, VX_TONE_DIAL, 0, 0, 1, 1, 1, nullptr);
          std::this_thread::sleep_for(playing);
          check(g != nullptr && VXStreamGeneratorStop(g) == VX_OK);
        }
      },
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          VXStreamPlayer p = VXStreamPlayerStart(a.stream, path("announcement.wav").c_str(), 1, 1);
          std::this_thread::sleep_for(playing * (i % 3));
          check(p != nullptr && VXStreamPlayerStop(p) == VX_OK);
        }
      },
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          check(VXStreamRtpConnectTo(a.rtp, second, 1) == VX_OK);
          std::this_thread::sleep_for(playing);
          check(VXStreamRtpConnectTo(a.rtp, second, 0) == VX_OK);
        }
      },
  });
  EXPECT_EQ(failures_.load(), 0);
  expectTheCallWentOn(a, b);
}

}  // namespace
}  // namespace vx::test
