// Calls with SRTP: the phone on TLS through kamailio, baresip behind it with its srtp module (keys
// only, nothing plain) or without it. The media runs through a relay of the test's own that keeps
// every datagram: each recording holds the other side's tone while no RTP payload on the way
// carries a tone in clear. With encryption required a plain peer gets no call; with encryption
// offered it gets a plain one.
#include <algorithm>
#include <fstream>

#include "ua/call/CallDefaults.hpp"
#include "tests/ua/call/BaresipAudioCallTest.hpp"
#include "tests/ua/support/MediaRelay.hpp"
#include "tests/ua/support/TestCertificates.hpp"

namespace vx::test {
namespace {

constexpr const char* kServerAddress = "127.0.0.20";
constexpr const char* kBaresipAddress = "127.0.0.30";
constexpr const char* kPhoneRelay = "127.0.0.9";  // where the SDP says the phone is (as long a text: replies keep their length)
constexpr const char* kBaresipRelay = "127.0.0.40";  // where the SDP says baresip is
constexpr int kRelayedPorts = 4;                     // two RTP and RTCP pairs each side may take
constexpr const char* kBob = "sip:bob@example.test";
constexpr const char* kAlice = "sip:alice@example.test";
constexpr std::size_t kRtpHeader = 12;
constexpr double kClearTone = 0.3;  // a clear tone fills a packet's energy; noise spreads it thin
constexpr std::size_t kEnoughPackets = 50;  // a second of audio each way

enum class Encryption { kOff = 0, kOffered = 1, kRequired = 2 };

constexpr double kSilentRms = 100;  // a stretch this quiet is before or after the call's audio

// The share of `freq` in each 100 ms of a recording that carries sound, as text for a failure.
std::vector<double> stretchShares(const Wav& wav, double freq) {
  std::vector<double> shares;
  const std::size_t window = static_cast<std::size_t>(wav.rate / 10);
  for (std::size_t at = 0; at + window <= wav.samples.size(); at += window) {
    std::vector<int16_t> part(wav.samples.begin() + static_cast<std::ptrdiff_t>(at),
                              wav.samples.begin() + static_cast<std::ptrdiff_t>(at + window));
    if (rms(part) > kSilentRms) shares.push_back(toneShare(part, wav.rate, freq));
  }
  return shares;
}

// The median of those shares: a dropout of a loaded machine spoils a stretch or two, not the verdict.
double heardShare(const Wav& wav, double freq) {
  std::vector<double> shares = stretchShares(wav, freq);
  if (shares.empty()) return 0;
  std::nth_element(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2), shares.end());
  return shares[shares.size() / 2];
}

std::string sharesText(const Wav& wav, double freq) {
  std::string text;
  for (double share : stretchShares(wav, freq)) text += std::to_string(share).substr(0, 4) + " ";
  return text;
}

class SrtpCallTest : public BaresipAudioCallTest {
 protected:
  void SetUp() override {
    BaresipAudioCallTest::SetUp();
    ASSERT_TRUE(certificates_.ok()) << certificates_.log();
    ServerCertificate server = certificates_.server("server", {"IP:127.0.0.20"});
    KamailioOptions options;
    options.address = kServerAddress;
    options.tlsCertificate = server.certificate;
    options.tlsKey = server.key;
    // baresip holds its media ports on every address: its mirrors take other ones, which its SDP names.
    phonePorts_ = evenPorts(kPhoneAddress);
    baresipPorts_ = evenPorts(kBaresipAddress);
    const std::uint16_t baresipMirrors = evenPorts(kBaresipRelay);
    options.sdpSubstitutions = {std::string("/c=IN IP4 ") + kPhoneAddress + "/c=IN IP4 " + kPhoneRelay + "/",
                                std::string("/c=IN IP4 ") + kBaresipAddress + "/c=IN IP4 " + kBaresipRelay + "/"};
    for (int pair = 0; pair < kRelayedPorts; pair += 2) {
      options.sdpSubstitutions.push_back("/m=audio " + std::to_string(baresipPorts_ + pair) + " /m=audio " +
                                         std::to_string(baresipMirrors + pair) + " /");
    }
    for (const std::string& more : moreSubstitutions()) options.sdpSubstitutions.push_back(more);
    kamailio_ = std::make_unique<KamailioServer>(options);
    ASSERT_TRUE(kamailio_->ready()) << kamailio_->log();
    relay_ = std::make_unique<MediaRelay>(RelayedSide{kPhoneAddress, kPhoneRelay, phonePorts_, phonePorts_},
                                          RelayedSide{kBaresipAddress, kBaresipRelay, baresipPorts_, baresipMirrors},
                                          kRelayedPorts);
    ASSERT_TRUE(relay_->ok());
  }

  // What else the proxy changes in every SDP.
  virtual std::vector<std::string> moreSubstitutions() const { return {}; }

  static std::uint16_t evenPorts(const char* address) {
    std::uint16_t first = freeConsecutivePorts(address, kRelayedPorts + 1);
    return static_cast<std::uint16_t>(first + (first & 1));
  }

  void startPhone(Encryption encryption) {
    UserAgentConfig config = phoneConfig("alice", "secret");
    config.transport = "TLS";
    config.tlsCaFile = certificates_.caFile();
    config.mediaEncryption = static_cast<std::uint32_t>(encryption);
    config.network.RtpPortMin = phonePorts_;
    config.network.RtpPortMax = phonePorts_ + kRelayedPorts - 1;
    phone_ = std::make_unique<TestPhone>(config, std::string(kServerAddress) + ":" +
                                                     std::to_string(kamailio_->tlsPort()),
                                         fastTimings(), kPhoneAddress, true);
    ASSERT_TRUE(phone_->start());
    ASSERT_TRUE(phone_->notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio_->log();
  }

  // bob on baresip: with SRTP on TLS (its listener shows a certificate of the test CA), else plain on UDP.
  void startBob(bool srtp, const std::string& dial) {
    BaresipOptions options;
    options.address = kBaresipAddress;
    options.account = kBob;
    options.password = "secret";
    options.contact = kAlice;
    options.play = dir_ + "/theirs.wav";
    options.autoAnswer = true;
    options.dial = dial;
    options.rtpPorts = std::to_string(baresipPorts_) + "-" + std::to_string(baresipPorts_ + kRelayedPorts - 1);
    if (srtp) {
      ServerCertificate own = certificates_.server("bob", {"IP:127.0.0.30"});
      std::ofstream pem(own.certificate + ".both");
      pem << std::ifstream(own.certificate).rdbuf() << std::ifstream(own.key).rdbuf();
      options.tls = true;
      options.caFile = certificates_.caFile();
      options.certificate = own.certificate + ".both";
      options.mediaEncryption = "srtp-mand";
      options.proxy = std::string(kServerAddress) + ":" + std::to_string(kamailio_->tlsPort());
    } else {
      options.proxy = kamailio_->hostPort();
    }
    baresip_ = std::make_unique<BaresipPeer>(options);
    ASSERT_TRUE(waitFor([&] { return !kamailio_->bindings("bob", "example.test").empty(); }, 10s))
        << baresip_->log();
  }

  void expectEachHeardTheOther() {
    ASSERT_TRUE(waitFor([&] { return baresip_->callsEnded() == 1; }, 10s));
    ASSERT_EQ(baresip_->recordings().size(), 1u);
    std::optional<Wav> theirs;
    waitFor([&] { return (theirs = readWav(baresip_->recordings()[0])).has_value(); }, 10s);
    std::optional<Wav> ours = ourRecording();
    ASSERT_TRUE(ours && theirs);
    EXPECT_GT(heardShare(*theirs, kOurTone), kFound) << "baresip did not hear us: " << sharesText(*theirs, kOurTone);
    EXPECT_LT(toneShare(theirs->samples, theirs->rate, kTheirTone), kAbsent);
    EXPECT_GT(heardShare(*ours, kTheirTone), kFound) << "we did not hear baresip: " << sharesText(*ours, kTheirTone);
    EXPECT_LT(toneShare(ours->samples, ours->rate, kOurTone), kAbsent);
  }

  // The RTP of PCMU each side sent through the relay, and how many of its packets carry a tone in clear.
  struct Seen {
    std::size_t packets = 0, clear = 0;
  };
  Seen audioSentBy(int side) {
    Seen seen;
    for (const std::vector<std::uint8_t>& d : relay_->sentBy(side)) {
      if (d.size() < kRtpHeader + 160 || (d[0] >> 6) != 2 || (d[1] & 0x7f) != 0) continue;  // RTCP
      ++seen.packets;
      std::vector<int16_t> samples;
      for (std::size_t i = kRtpHeader; i < kRtpHeader + 160; ++i) samples.push_back(ulawToLinear(d[i]));
      if (toneShare(samples, kRate, kOurTone) > kClearTone || toneShare(samples, kRate, kTheirTone) > kClearTone) {
        ++seen.clear;
      }
    }
    return seen;
  }

  TestCertificates certificates_;
  std::uint16_t phonePorts_ = 0, baresipPorts_ = 0;
  std::unique_ptr<MediaRelay> relay_;
};

struct Direction {
  const char* name;
  bool weCall;
};

class SrtpDirectionTest : public SrtpCallTest, public ::testing::WithParamInterface<Direction> {};

TEST_P(SrtpDirectionTest, BothTonesAreHeardAndNoneCrossesInClear) {
  startPhone(Encryption::kRequired);
  startBob(true, GetParam().weCall ? "" : kAlice);
  if (GetParam().weCall) {
    ASSERT_TRUE(phone_->agent->Call(0, kBob, 0, MEDIATYPE_AUDIO));
  } else {
    ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_OFFERING)) << baresip_->log();
    ASSERT_TRUE(phone_->agent->Answer(0, MEDIATYPE_AUDIO));
  }
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED)) << baresip_->log();
  ASSERT_TRUE(baresipHeardEnough());
  ASSERT_TRUE(phone_->agent->Drop(0, 0, ""));
  expectEachHeardTheOther();
  EXPECT_NE(baresip_->log().find("RTP/SAVP"), std::string::npos) << "the call was not on SRTP";
  for (int side : {0, 1}) {
    Seen seen = audioSentBy(side);
    EXPECT_GE(seen.packets, kEnoughPackets) << (side ? "baresip" : "phone");
    EXPECT_EQ(seen.clear, 0u) << (side ? "baresip" : "phone") << " sent a tone in clear";
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, SrtpDirectionTest,
                         ::testing::Values(Direction{"WeCallBaresip", true}, Direction{"BaresipCallsUs", false}),
                         [](const auto& param) { return std::string(param.param.name); });

// A peer without SRTP: with encryption required it gets no call either way, each end told why.
TEST_F(SrtpCallTest, EncryptionRequiredRefusesAPlainPeerBothWays) {
  startPhone(Encryption::kRequired);
  startBob(false, kAlice);
  ASSERT_TRUE(waitFor([&] { return baresip_->log().find("488") != std::string::npos; }, 10s)) << baresip_->log();
  EXPECT_EQ(phone_->notify.callStates().size(), 0u) << "the phone rang for a call it cannot take";
  ASSERT_TRUE(phone_->agent->Call(0, kBob, 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_DISCONNECTED)) << baresip_->log();
  EXPECT_EQ(baresip_->recordings().size(), 0u) << "audio flowed";
  EXPECT_EQ(phone_->agent->DisconnectReasonCode(0), 488) << phone_->agent->DisconnectReason(0);
}

// A proxy that makes the offer plain on its way: the peer answers RTP/AVP, and the call that
// requires encryption ends at once with its reason, before any audio of ours went out in clear.
class PlainAnswerTest : public SrtpCallTest {
 protected:
  std::vector<std::string> moreSubstitutions() const override { return {"#RTP/SAVP#RTP/AVP#"}; }
};

TEST_F(PlainAnswerTest, EncryptionRequiredEndsACallAnsweredInPlain) {
  startPhone(Encryption::kRequired);
  startBob(false, "");
  ASSERT_TRUE(phone_->agent->Call(0, kBob, 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_DISCONNECTED)) << baresip_->log();
  EXPECT_EQ(phone_->agent->DisconnectReason(0), call::kReasonEncryptionRequired);
  EXPECT_NE(baresip_->log().find("RTP/AVP"), std::string::npos) << baresip_->log();
  ASSERT_TRUE(waitFor([&] { return baresip_->callsEnded() == 1; }, 10s)) << baresip_->log();
  EXPECT_EQ(audioSentBy(0).packets, 0u) << "the phone sent audio on a call it refused";
}

// With encryption offered, a plain peer answers the offer's RTP/AVP and the call is plain RTP.
TEST_F(SrtpCallTest, EncryptionOfferedFallsBackToPlainWithAPlainPeer) {
  startPhone(Encryption::kOffered);
  startBob(false, "");
  ASSERT_TRUE(phone_->agent->Call(0, kBob, 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED)) << baresip_->log();
  ASSERT_TRUE(baresipHeardEnough());
  ASSERT_TRUE(phone_->agent->Drop(0, 0, ""));
  expectEachHeardTheOther();
  EXPECT_NE(baresip_->log().find("a=crypto:"), std::string::npos) << "the offer carried no key";
  // The relay sees a clear tone when there is one: the check of the encrypted calls can fail.
  for (int side : {0, 1}) EXPECT_GE(audioSentBy(side).clear, kEnoughPackets) << (side ? "baresip" : "phone");
}

}  // namespace
}  // namespace vx::test
