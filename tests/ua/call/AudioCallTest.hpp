#pragma once
// Calls whose audio is checked: the media engine reads the phone's microphone from a WAV of a
// 1000 Hz tone and writes what the phone hears to a WAV, which a test reads once the call's
// stream let it go. The far end plays 440 Hz.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "media/stream/CVXStm.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/support/Goertzel.hpp"
#include "tests/support/Wav.hpp"

namespace vx::test {

using namespace std::chrono_literals;

inline constexpr int kRate = 8000;
inline constexpr double kOurTone = 1000;
inline constexpr double kTheirTone = 440;
inline constexpr double kToneSeconds = 30;  // longer than any call here: a source never runs dry
inline constexpr auto kHeard = 1500ms;      // audio a side must have received before the call ends
inline constexpr double kFound = 0.5;       // share of the energy at the other side's tone
inline constexpr double kAbsent = 0.05;     // share at one's own tone

class AudioCallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vx-call-audio-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    writeWav(dir_ + "/ours.wav", sine(kOurTone, kRate, kToneSeconds), kRate);
    writeWav(dir_ + "/theirs.wav", sine(kTheirTone, kRate, kToneSeconds), kRate);
    ASSERT_TRUE(CVXStm::Init());
    std::string media = "<VXSSip><Backend>file</Backend><InputFile>" + dir_ + "/ours.wav</InputFile><OutputFile>" +
                        heardPath() + "</OutputFile></VXSSip>";
    ASSERT_TRUE(CVXStm::SetConfiguration(media.c_str()));
  }
  static void TearDownTestSuite() {
    CVXStm::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  void SetUp() override { std::filesystem::remove(heardPath()); }  // each call records anew

  static std::string heardPath() { return dir_ + "/heard.wav"; }

  // What the phone heard, once the call's stream finished the file.
  static std::optional<Wav> ourRecording() {
    std::optional<Wav> ours;
    waitFor([&] { return (ours = readWav(heardPath())).has_value(); }, 10s);
    return ours;
  }

  static inline std::string dir_;
};

}  // namespace vx::test
