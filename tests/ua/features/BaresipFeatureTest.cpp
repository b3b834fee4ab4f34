// Call features with audio: the phone (two lines) and two baresip phones registered with
// kamailio. Each baresip plays its own tone and records what it hears; the phone itself is
// silent. A local conference, a blind transfer and an attended transfer must each let the two
// far parties hear each other's tone.
#include <gtest/gtest.h>

#include <filesystem>

#include "media/stream/CVXStm.hpp"
#include "tests/support/Goertzel.hpp"
#include "tests/support/Wav.hpp"
#include "tests/ua/support/BaresipPeer.hpp"
#include "tests/ua/support/KamailioServer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 8000;
constexpr double kBobTone = 440;
constexpr double kCarolTone = 1000;
constexpr double kToneSeconds = 30;  // longer than any call here: a source never runs dry
constexpr double kHeardSeconds = 1.5;  // audio each far party must have received from the other
constexpr double kFound = 0.5;       // share of the energy at the other party's tone
constexpr double kAbsent = 0.05;     // share at one's own tone

class BaresipFeatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vx-feature-audio-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    writeWav(dir_ + "/silence.wav", std::vector<int16_t>(static_cast<std::size_t>(kRate * kToneSeconds)), kRate);
    writeWav(dir_ + "/bob.wav", sine(kBobTone, kRate, kToneSeconds), kRate);
    writeWav(dir_ + "/carol.wav", sine(kCarolTone, kRate, kToneSeconds), kRate);
    ASSERT_TRUE(CVXStm::Init());
    std::string media = "<VXSSip><Backend>file</Backend><InputFile>" + dir_ + "/silence.wav</InputFile><OutputFile>" +
                        dir_ + "/heard.wav</OutputFile></VXSSip>";
    ASSERT_TRUE(CVXStm::SetConfiguration(media.c_str()));
  }
  static void TearDownTestSuite() {
    CVXStm::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void SetUp() override {
    kamailio_ = std::make_unique<KamailioServer>(KamailioOptions{});
    ASSERT_TRUE(kamailio_->ready()) << kamailio_->log();
    UserAgentConfig config = phoneConfig("alice", "secret");
    config.lines = 2;
    phone_ = std::make_unique<TestPhone>(config, kamailio_->hostPort(), fastTimings(), kPhoneAddress, true);
    ASSERT_TRUE(phone_->start());
    ASSERT_TRUE(phone_->notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio_->log();
    bob_ = farParty("bob", "127.0.0.30");
    carol_ = farParty("carol", "127.0.0.31");
    ASSERT_TRUE(waitFor([&] {
      return !kamailio_->bindings("bob", "example.test").empty() && !kamailio_->bindings("carol", "example.test").empty();
    }, 10s)) << kamailio_->log();
  }
  void TearDown() override {
    phone_.reset();
    if (HasFailure()) {
      std::cerr << "bob:\n" << bob_->log() << "\ncarol:\n" << carol_->log() << "\nkamailio:\n" << kamailio_->log();
    }
    bob_.reset();
    carol_.reset();
  }

  std::unique_ptr<BaresipPeer> farParty(const std::string& user, const std::string& address) {
    BaresipOptions options;
    options.address = address;
    options.account = "sip:" + user + "@example.test";
    options.password = "secret";
    options.proxy = kamailio_->hostPort();
    options.contact = "sip:alice@example.test";
    options.play = dir_ + "/" + user + ".wav";
    options.autoAnswer = true;
    return std::make_unique<BaresipPeer>(options);
  }
  void connect(std::int32_t line, const std::string& user) {
    ASSERT_TRUE(phone_->agent->Call(line, "sip:" + user + "@example.test", 0, MEDIATYPE_AUDIO));
    ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED, line, 10s)) << kamailio_->log();
  }

  static std::uintmax_t sizeOf(const std::string& path) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
  }
  // Waits until the `nth` recording of a far party grew by kHeardSeconds of audio from `from` bytes.
  static bool hears(BaresipPeer& party, std::size_t nth, std::uintmax_t from = 0) {
    return waitFor([&] {
      std::vector<std::string> files = party.recordings();
      return files.size() > nth && sizeOf(files[nth]) >= from + static_cast<std::uintmax_t>(2 * kRate * kHeardSeconds);
    }, 15s);
  }
  // The share of `tone` in the `nth` recording of a party, once that call ended, from the
  // recording's `fromByte` on (what was recorded before a change does not count).
  static double shareHeard(BaresipPeer& party, std::size_t nth, double tone, std::uintmax_t fromByte = 0) {
    std::vector<std::string> files = party.recordings();
    if (files.size() <= nth) return 0;
    std::optional<Wav> wav;  // complete once baresip closed the call's audio, a little after its log says so
    if (!waitFor([&] { return (wav = readWav(files[nth])).has_value(); }, 10s)) return 0;
    std::size_t skip = std::min<std::size_t>(static_cast<std::size_t>(fromByte / 2), wav->samples.size());
    std::vector<int16_t> after(wav->samples.begin() + static_cast<std::ptrdiff_t>(skip), wav->samples.end());
    return toneShare(after, wav->rate, tone);
  }

  static std::string describe(BaresipPeer& party) {
    std::string text;
    for (const std::string& file : party.recordings()) text += file + " " + std::to_string(sizeOf(file)) + "\n";
    return text;
  }

  static inline std::string dir_;
  std::unique_ptr<KamailioServer> kamailio_;
  std::unique_ptr<TestPhone> phone_;
  std::unique_ptr<BaresipPeer> bob_;
  std::unique_ptr<BaresipPeer> carol_;
};

TEST_F(BaresipFeatureTest, ALocalConferenceOfTwoLinesLetsEachFarPartyHearTheOther) {
  connect(0, "bob");
  connect(1, "carol");
  ASSERT_TRUE(hears(*bob_, 0) && hears(*carol_, 0));
  std::uintmax_t bobBefore = sizeOf(bob_->recordings()[0]), carolBefore = sizeOf(carol_->recordings()[0]);
  ASSERT_TRUE(phone_->agent->LocalConference(0, 1, true));
  ASSERT_TRUE(hears(*bob_, 0, bobBefore) && hears(*carol_, 0, carolBefore));
  ASSERT_TRUE(phone_->agent->Drop(0, 0, ""));
  ASSERT_TRUE(phone_->agent->Drop(1, 0, ""));
  ASSERT_TRUE(waitFor([&] { return bob_->callsEnded() == 1 && carol_->callsEnded() == 1; }, 10s));
  // Before the join each heard our silence; from it on, the other party and not themselves.
  double bobHeardCarol = shareHeard(*bob_, 0, kCarolTone, bobBefore);
  double carolHeardBob = shareHeard(*carol_, 0, kBobTone, carolBefore);
  double bobHeardHimself = shareHeard(*bob_, 0, kBobTone, bobBefore);
  double carolHeardHerself = shareHeard(*carol_, 0, kCarolTone, carolBefore);
  std::cout << "bob heard 1000 Hz " << bobHeardCarol << ", 440 Hz " << bobHeardHimself << "; carol heard 440 Hz "
            << carolHeardBob << ", 1000 Hz " << carolHeardHerself << "\n";
  EXPECT_GT(bobHeardCarol, kFound);
  EXPECT_GT(carolHeardBob, kFound);
  EXPECT_LT(bobHeardHimself, kAbsent);
  EXPECT_LT(carolHeardHerself, kAbsent);
}

TEST_F(BaresipFeatureTest, ABlindTransferConnectsTheTwoFarParties) {
  connect(0, "bob");
  ASSERT_TRUE(phone_->agent->BlindTransfer(0, "sip:carol@example.test"));
  EXPECT_EQ(phone_->agent->CallState(0), CALLSTATE_IDLE);
  // Bob calls carol: his second call, her first.
  ASSERT_TRUE(hears(*bob_, 1)) << describe(*bob_);
  ASSERT_TRUE(hears(*carol_, 0)) << describe(*carol_);
  EXPECT_TRUE(waitFor([&] { return phone_->agent->DialogCount() == 0; }, 10s)) << "our call ended with BYE";
  ASSERT_TRUE(carol_->command("/hangup"));
  // Bob's first call ends as transferred, which his log does not count as a terminated call.
  ASSERT_TRUE(waitFor([&] { return bob_->callsEnded() >= 1 && carol_->callsEnded() == 1; }, 10s));
  double bobHeardCarol = shareHeard(*bob_, 1, kCarolTone), carolHeardBob = shareHeard(*carol_, 0, kBobTone);
  std::cout << "bob heard 1000 Hz " << bobHeardCarol << "; carol heard 440 Hz " << carolHeardBob << "\n";
  EXPECT_GT(bobHeardCarol, kFound);
  EXPECT_GT(carolHeardBob, kFound);
}

TEST_F(BaresipFeatureTest, AnAttendedTransferConnectsTheTwoFarParties) {
  connect(0, "bob");
  connect(1, "carol");
  ASSERT_TRUE(phone_->agent->Transfer(0, 1));
  // Bob calls carol: his second call, her second (the first was ours, replaced or ended).
  ASSERT_TRUE(hears(*bob_, 1)) << describe(*bob_);
  ASSERT_TRUE(hears(*carol_, 1)) << describe(*carol_);
  EXPECT_TRUE(waitFor([&] { return phone_->agent->CallState(0) == CALLSTATE_IDLE; }, 10s));
  // Carol's phone does not announce Replaces: the consultation call was ended for a blind transfer.
  EXPECT_TRUE(waitFor([&] { return phone_->agent->DialogCount() == 0; }, 10s));
  ASSERT_TRUE(bob_->command("/hangup"));
  ASSERT_TRUE(waitFor([&] { return bob_->callsEnded() >= 1 && carol_->callsEnded() >= 1; }, 10s));
  double bobHeardCarol = shareHeard(*bob_, 1, kCarolTone), carolHeardBob = shareHeard(*carol_, 1, kBobTone);
  std::cout << "bob heard 1000 Hz " << bobHeardCarol << "; carol heard 440 Hz " << carolHeardBob << "\n";
  EXPECT_GT(bobHeardCarol, kFound);
  EXPECT_GT(carolHeardBob, kFound);
}

}  // namespace
}  // namespace vx::test
