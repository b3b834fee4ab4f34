// What the phone hears of a call without a far phone to talk to: the far end's early media
// before the answer (sipp playing a capture of a 440 Hz tone after its 183), the dial tone.
#include "tests/support/RtpPcap.hpp"
#include "tests/transport/support/Sipp.hpp"
#include "tests/ua/call/AudioCallTest.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx::test {
namespace {

constexpr auto kDeadline = 10s;
constexpr double kEarlySeconds = 1.5;  // the capture; the scenario answers 2.5 s after its 183
constexpr double kDialTone = 425;
constexpr double kSilence = 100;       // RMS below which a block counts as silent (full scale 32768)

// The samples from the first to the last 20 ms block that is not silent.
std::vector<std::int16_t> audible(const std::vector<std::int16_t>& samples, int rate) {
  const std::size_t block = static_cast<std::size_t>(rate / 50);
  std::size_t first = samples.size(), last = 0;
  for (std::size_t at = 0; at + block <= samples.size(); at += block) {
    std::vector<std::int16_t> part(samples.begin() + at, samples.begin() + at + block);
    if (rms(part) < kSilence) continue;
    first = std::min(first, at);
    last = at + block;
  }
  return first < last ? std::vector<std::int16_t>(samples.begin() + first, samples.begin() + last)
                      : std::vector<std::int16_t>{};
}

class CallAudioTest : public AudioCallTest {
 protected:
  std::unique_ptr<TestPhone> phone(const std::string& serviceHost) {
    auto made = std::make_unique<TestPhone>(phoneConfig(), serviceHost, fastTimings(), kPhoneAddress, true);
    EXPECT_TRUE(made->start());
    return made;
  }
};

// The far end sends its tone after a 183 with SDP and answers only once the tone ended: any of
// its tone in our recording was heard before the 200.
TEST_F(CallAudioTest, EarlyMediaIsHeardBeforeTheAnswer) {
  ASSERT_TRUE(writeRtpPcap(dir_ + "/early_tone.pcap", sine(kTheirTone, kRate, kEarlySeconds)));
  std::uint16_t port = 0;
  SippOptions options{"uas_early_media.xml", "", 1, 10, {}};
  options.workDir = dir_;
  auto sipp = startSipp(options, port);
  auto p = phone("127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(p->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline)) << sipp->output();
  EXPECT_EQ(p->notify.callStates(),
            (std::vector<tCallStates>{CALLSTATE_PROCEEDING, CALLSTATE_RINGBACK, CALLSTATE_CONNECTED}));
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  SippRun run = waitSipp(*sipp, std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.output;

  std::optional<Wav> ours = ourRecording();
  ASSERT_TRUE(ours);
  std::vector<std::int16_t> heard = audible(ours->samples, ours->rate);
  double seconds = heard.size() / double(ours->rate);
  double early = toneShare(heard, ours->rate, kTheirTone);
  std::cout << "heard " << seconds << " s of " << ours->samples.size() / double(ours->rate) << " s: 440 Hz " << early
            << ", ringback (425 Hz) " << toneShare(heard, ours->rate, 425) << "\n";
  EXPECT_GT(early, kFound);
  EXPECT_GT(seconds, kEarlySeconds * 2 / 3) << "most of the early audio was played";
}

// Call without a number: the line reports DIALTONE and the dial tone (425 Hz) plays until the
// call is dropped.
TEST_F(CallAudioTest, DialToneWhileTheNumberIsAwaited) {
  auto p = phone("127.0.0.1:9");
  p->agent->SetSignals(true);  // INITFLAG_SIGNALS: the phone plays its call-progress tones
  ASSERT_TRUE(p->agent->Call(0, "", 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(p->notify.waitForCallState(CALLSTATE_DIALTONE, 0, kDeadline));
  // The recording reaches the disk in blocks: its first block is a few seconds of what played.
  std::error_code error;
  ASSERT_TRUE(waitFor([&] { return std::filesystem::file_size(heardPath(), error) > 0 && !error; }, kDeadline));
  ASSERT_TRUE(p->agent->Drop(0, 0, ""));
  EXPECT_EQ(p->notify.callStates(), (std::vector<tCallStates>{CALLSTATE_DIALTONE, CALLSTATE_IDLE}));
  std::optional<Wav> ours = ourRecording();
  ASSERT_TRUE(ours);
  std::vector<std::int16_t> heard = audible(ours->samples, ours->rate);
  double share = toneShare(heard, ours->rate, kDialTone);
  std::cout << "dial tone: " << heard.size() / double(ours->rate) << " s, 425 Hz " << share << "\n";
  EXPECT_GT(share, kFound);
  EXPECT_GT(heard.size(), static_cast<std::size_t>(ours->rate)) << "a second of it at least";
}

}  // namespace
}  // namespace vx::test
