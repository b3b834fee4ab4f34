// The engine driven from many threads at once while a call runs: every call of the interface is safe
// from any thread. Short and small, so it also runs under ThreadSanitizer (label thread).
#include <gst/gst.h>

#include <atomic>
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

class MediaThreadTest : public MediaTest {};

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
  std::atomic<int> failures{0};
  auto check = [&](bool ok) {
    if (!ok) ++failures;
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      check(VXStreamInputLevelSet(a.stream, static_cast<unsigned>(20000 + 1000 * i)) == VX_OK);
      check(VXStreamOutputMuteSet(a.stream, i % 2) == VX_OK);
      check(VXStreamOutputMuteSet(a.stream, 0) == VX_OK);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      VXStreamGenerator g = VXStreamGeneratorStart(a.stream, VX_TONE_BEEP, 0, 0, 0, 1, 0, nullptr);
      check(g != nullptr && VXStreamGeneratorStop(g) == VX_OK);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      VXStreamMonitor m = VXStreamMonitorStart(a.stream, VX_MONITOR_METER, 1, 20);
      check(m != nullptr && VXStreamMonitorStop(m) == VX_OK);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string file = path("rec" + std::to_string(i) + ".wav");
      VXStreamRecorder r = VXStreamRecorderStart(a.stream, file.c_str(), VX_RECORD_PCM16);
      check(r != nullptr && VXStreamRecorderStop(r) == VX_OK);
      check(VXStreamAudioInputSet(a.rtp, i % 2 == 0) == VX_OK);
    }
    check(VXStreamAudioInputSet(a.rtp, 1) == VX_OK);
  });
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // The call went on: A's tone still reaches B.
  const long from = fileSize(path("out1.wav"));
  ASSERT_TRUE(waitUntil([&] { return fileSize(path("out1.wav")) > from + kToneRate * 2; }));
  ASSERT_EQ(VXStreamOutputStop(b.stream), VX_OK);
  auto wav = readWav(path("out1.wav"));
  ASSERT_TRUE(wav);
  EXPECT_GT(medianShare(*wav, kToneA, 0.5), 0.5);
  EXPECT_EQ(VXStreamClose(a.stream), VX_OK);
  EXPECT_EQ(VXStreamClose(b.stream), VX_OK);
}

}  // namespace
}  // namespace vx::test
