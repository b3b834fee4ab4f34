// Calls with audio between the phone and baresip, both registered with kamailio: the phone
// plays a 1000 Hz tone from a WAV and records what it hears, baresip plays 440 Hz and records
// what it hears; each recording must hold the other side's tone and not its own.
#include "tests/ua/call/BaresipAudioCallTest.hpp"

namespace vx::test {
namespace {

class BaresipCallTest : public BaresipAudioCallTest {
 protected:
  void SetUp() override {
    BaresipAudioCallTest::SetUp();
    kamailio_ = std::make_unique<KamailioServer>(KamailioOptions{});
    ASSERT_TRUE(kamailio_->ready()) << kamailio_->log();
    UserAgentConfig config = phoneConfig("alice", "secret");
    config.sip.DTMFMode = 2;  // RFC 4733 only: the digits reach baresip as events
    phone_ = std::make_unique<TestPhone>(config, kamailio_->hostPort(), fastTimings(), kPhoneAddress, true);
    ASSERT_TRUE(phone_->start());
    ASSERT_TRUE(phone_->notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio_->log();
  }
  void TearDown() override {
    BaresipAudioCallTest::TearDown();
  }

  // Sends digits one by one, each once baresip reported the one before.
  void sendDigits(const std::string& digits) {
    for (std::size_t i = 0; i < digits.size(); ++i) {
      ASSERT_TRUE(phone_->agent->Dial(0, digits.substr(i, 1)));
      ASSERT_TRUE(waitFor([&] { return baresip_->digitsReceived().size() > i; }, 5s));
    }
    EXPECT_EQ(baresip_->digitsReceived(), digits);
  }

  // Both recordings, once the call ended on both sides: each holds the other's tone only.
  void expectEachHeardTheOther() {
    ASSERT_TRUE(waitFor([&] { return baresip_->callsEnded() == 1; }, 10s));
    ASSERT_EQ(baresip_->recordings().size(), 1u);
    std::optional<Wav> theirs;  // complete once baresip closed the call's audio
    waitFor([&] { return (theirs = readWav(baresip_->recordings()[0])).has_value(); }, 10s);
    std::optional<Wav> ours = ourRecording();
    ASSERT_TRUE(ours);
    ASSERT_TRUE(theirs);
    ASSERT_GE(theirs->samples.size(), static_cast<std::size_t>(kRate * kHeard.count() / 1000));
    ASSERT_GE(ours->samples.size(), static_cast<std::size_t>(ours->rate * kHeard.count() / 1000));
    double theyHeardUs = toneShare(theirs->samples, theirs->rate, kOurTone);
    double theyHeardThemselves = toneShare(theirs->samples, theirs->rate, kTheirTone);
    double weHeardThem = toneShare(ours->samples, ours->rate, kTheirTone);
    double weHeardOurselves = toneShare(ours->samples, ours->rate, kOurTone);
    std::cout << "baresip heard 1000 Hz " << theyHeardUs << ", 440 Hz " << theyHeardThemselves
              << "; we heard 440 Hz " << weHeardThem << ", 1000 Hz " << weHeardOurselves << "\n";
    EXPECT_GT(theyHeardUs, kFound);
    EXPECT_LT(theyHeardThemselves, kAbsent);
    EXPECT_GT(weHeardThem, kFound);
    EXPECT_LT(weHeardOurselves, kAbsent);
  }

};

TEST_F(BaresipCallTest, OurCallToBaresipCarriesBothTonesAndOurDigits) {
  startBaresip("");
  ASSERT_TRUE(waitFor([&] { return !kamailio_->bindings("bob", "example.test").empty(); }, 10s));
  ASSERT_TRUE(phone_->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED));
  ASSERT_TRUE(baresipHeardEnough());
  sendDigits("19*#");
  // Several digits in one Dial go one after another.
  ASSERT_TRUE(phone_->agent->Dial(0, "2580"));
  EXPECT_TRUE(waitFor([&] { return baresip_->digitsReceived() == "19*#2580"; }, 5s)) << baresip_->digitsReceived();
  ASSERT_TRUE(phone_->agent->Drop(0, 0, ""));
  expectEachHeardTheOther();
}

TEST_F(BaresipCallTest, BaresipsCallToUsCarriesBothTones) {
  startBaresip("sip:alice@example.test");
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_OFFERING));
  ASSERT_TRUE(phone_->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED));
  ASSERT_TRUE(baresipHeardEnough());
  ASSERT_TRUE(baresip_->command("/hangup"));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_DISCONNECTED));
  ASSERT_TRUE(phone_->agent->Drop(0, 0, ""));
  expectEachHeardTheOther();
}

}  // namespace
}  // namespace vx::test
