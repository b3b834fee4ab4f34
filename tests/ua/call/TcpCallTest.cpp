// Calls with audio between the phone, its account on TCP, and baresip on UDP, both registered
// with kamailio, which relays between the two transports: the phone plays 1000 Hz and records
// what it hears, baresip plays 440 Hz and records what it hears; each recording must hold the
// other side's tone and not its own. kamailio's log shows which transport each request took.
#include <regex>
#include <set>

#include "tests/ua/call/BaresipAudioCallTest.hpp"

namespace vx::test {
namespace {

constexpr double kWindowsWithTone = 0.8;  // share of the 100 ms windows that must hold it once it came
constexpr std::size_t kMinWindowsHeard = 5;  // and for at least this many windows

// From the first 100 ms window in which `freq` holds most of the energy to the end of the recording,
// the share of windows that hold it; 0 when fewer than kMinWindowsHeard windows are left after the
// first. Read window by window, a short gap in the audio cannot cancel the tone on either side of it,
// as it can in one sum over the whole recording when the tone resumes in another phase. The far side
// starts sending when it gets to it: on a loaded machine that can be half a second into the call.
double windowsWithTone(const Wav& wav, double freq) {
  const std::size_t window = static_cast<std::size_t>(wav.rate / 10);
  std::size_t windows = 0, holding = 0;
  for (std::size_t at = 0; window > 0 && at + window <= wav.samples.size(); at += window) {
    std::vector<int16_t> part(wav.samples.begin() + static_cast<std::ptrdiff_t>(at),
                              wav.samples.begin() + static_cast<std::ptrdiff_t>(at + window));
    const bool holds = toneShare(part, wav.rate, freq) > kFound;
    if (holds || windows > 0) ++windows;
    if (holds) ++holding;
  }
  return windows < kMinWindowsHeard ? 0 : static_cast<double>(holding) / static_cast<double>(windows);
}

// What kamailio logged: each request it received with the transport it came on, and each
// request it relayed with the transport it left on.
struct Hop {
  std::string method;
  std::string transport;
  std::string peer;  // where it came from, or where it went to
};

// The lines of kamailio's log that match `pattern`, read through the numbers of its groups.
std::vector<Hop> hops(const std::string& log, const std::string& pattern, int method, int transport, int peer) {
  std::vector<Hop> found;
  std::regex line(pattern);
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    found.push_back({(*it)[method], (*it)[transport], (*it)[peer]});
  return found;
}

// Requests received: "transport t request M uri from ip:port ...".
std::vector<Hop> received(const std::string& log) {
  return hops(log, "transport (\\w+) request (\\w+) \\S+ from (\\S+)", 2, 1, 3);
}

// Requests relayed: "sending M to ip:port transport t".
std::vector<Hop> relayed(const std::string& log) {
  return hops(log, "sending (\\w+) to (\\S+) transport (\\w+)", 1, 3, 2);
}

class TcpCallTest : public BaresipAudioCallTest {
 protected:
  void SetUp() override {
    BaresipAudioCallTest::SetUp();
    KamailioOptions options;
    options.tcp = true;
    kamailio_ = std::make_unique<KamailioServer>(options);
    ASSERT_TRUE(kamailio_->ready()) << kamailio_->log();
  }

  void startPhone(UserAgentConfig config) {
    config.transport = "TCP";
    phone_ = std::make_unique<TestPhone>(config, kamailio_->hostPort(), fastTimings(), kPhoneAddress, true);
    ASSERT_TRUE(phone_->start());
    ASSERT_TRUE(phone_->notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio_->log();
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
    EXPECT_GE(windowsWithTone(*theirs, kOurTone), kWindowsWithTone);
    EXPECT_LT(toneShare(theirs->samples, theirs->rate, kTheirTone), kAbsent);
    EXPECT_GE(windowsWithTone(*ours, kTheirTone), kWindowsWithTone);
    EXPECT_LT(toneShare(ours->samples, ours->rate, kOurTone), kAbsent);
  }

  // Every request of the phone's reached kamailio over TCP from one stream, and the named ones
  // were among them; every request for the phone left kamailio over TCP.
  void expectThePhoneUsedTcpOnly(const std::set<std::string>& sent, const std::set<std::string>& taken) {
    const std::string log = kamailio_->log();
    std::set<std::string> sources, methods;
    for (const Hop& hop : received(log)) {
      if (hop.peer.rfind("127.0.0.30:", 0) == 0 || hop.peer.rfind("127.0.0.20:", 0) == 0) continue;  // baresip, queries
      EXPECT_EQ(hop.transport, "tcp") << hop.method << " from " << hop.peer;
      sources.insert(hop.peer);
      methods.insert(hop.method);
    }
    EXPECT_EQ(sources.size(), 1u) << "the phone's requests came on more than one stream";
    for (const std::string& method : sent) EXPECT_EQ(methods.count(method), 1u) << method << " not sent over TCP";
    std::set<std::string> relayedToPhone;
    for (const Hop& hop : relayed(log)) {
      if (hop.peer.rfind(std::string(kPhoneAddress) + ":", 0) != 0) continue;
      EXPECT_EQ(hop.transport, "tcp") << hop.method << " to " << hop.peer;
      relayedToPhone.insert(hop.method);
    }
    for (const std::string& method : taken) EXPECT_EQ(relayedToPhone.count(method), 1u) << method << " not taken over TCP";
  }
};

TEST_F(TcpCallTest, OurCallToBaresipOnUdpCarriesBothTones) {
  // NAT with a keep-alive of 1 s: the call's keep-alive OPTIONS runs inside the dialog.
  UserAgentConfig config = phoneConfig("alice", "secret");
  config.hasNat = true;
  config.natExternalIp = kPhoneAddress;
  config.portRefreshMethod = 0;
  config.natKeepAliveSeconds = 1;
  startPhone(config);
  startBaresip("");
  ASSERT_TRUE(waitFor([&] { return !kamailio_->bindings("bob", "example.test").empty(); }, 10s));
  ASSERT_TRUE(phone_->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED));
  ASSERT_TRUE(baresipHeardEnough());
  ASSERT_TRUE(waitFor([&] { return baresip_->log().find("OPTIONS sip:") != std::string::npos; }, 5s));
  ASSERT_TRUE(phone_->agent->Drop(0, 0, ""));
  expectEachHeardTheOther();
  expectThePhoneUsedTcpOnly({"REGISTER", "INVITE", "ACK", "OPTIONS", "BYE"}, {});
}

TEST_F(TcpCallTest, BaresipsCallToUsArrivesOverTcpAndCarriesBothTones) {
  startPhone(phoneConfig("alice", "secret"));
  startBaresip("sip:alice@example.test");
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_OFFERING));
  ASSERT_TRUE(phone_->agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_CONNECTED));
  ASSERT_TRUE(baresipHeardEnough());
  ASSERT_TRUE(baresip_->command("/hangup"));
  ASSERT_TRUE(phone_->notify.waitForCallState(CALLSTATE_DISCONNECTED));
  ASSERT_TRUE(phone_->agent->Drop(0, 0, ""));
  expectEachHeardTheOther();
  expectThePhoneUsedTcpOnly({"REGISTER"}, {"INVITE", "ACK", "BYE"});
}

}  // namespace
}  // namespace vx::test
