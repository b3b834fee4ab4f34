// The user agent against a scripted peer on the loopback network: what it answers itself,
// how registration refreshes, fails, retries and ends, and what Initialize refuses.
#include <gtest/gtest.h>

#include <chrono>

#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "ua/agent/NetworkStatus.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::RawSipPeer;
using test::Received;
using test::TestPhone;

// Every request and answer from the scripted peer comes from this loopback address.
constexpr const char* kPeerAddress = "127.0.0.3";

std::string requestText(const std::string& method, const std::string& callId, std::uint16_t peerPort,
                        const std::string& extra = "", bool toTag = false) {
  // The Via names the peer's address and port, with the RFC 3261 branch prefix followed by the
  // call id, so each call id is its own transaction. toTag adds ";tag=t1" to To, which makes the
  // request look in-dialog. extra goes in as raw header lines and must end in CRLF.
  return method + " sip:phone@127.0.0.2 SIP/2.0\r\nVia: SIP/2.0/UDP " + kPeerAddress + ":" + std::to_string(peerPort) +
         ";branch=z9hG4bK" + callId + "\r\nFrom: <sip:peer@example.test>;tag=p1\r\nTo: <sip:phone@example.test>" +
         (toTag ? ";tag=t1" : "") + "\r\nCall-ID: " + callId + "\r\nCSeq: 1 " + method +
         "\r\nMax-Forwards: 70\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

// Answers every REGISTER 200 with `contacts` (the request's own Contact text replaces %OURS%).
RawSipPeer::Handler grantingRegistrar(const std::string& contacts, const std::string& extra = "") {
  // Answers every request 200 OK with the contact lines and extra headers.
  return [contacts, extra](SipMsg& request) -> std::optional<std::string> {
    std::string lines = contacts;
    std::string ours = "<" + request.read<SipContact>()->getUrl()->encode().str() + ">";
    // Only the first %OURS% is replaced, with the request's own Contact URI in angle brackets; a
    // template without one is sent unchanged.
    if (auto at = lines.find("%OURS%"); at != std::string::npos) lines.replace(at, 6, ours);
    return test::responseText(request, 200, "OK", lines + extra);
  };
}

// Keeps received messages whose Call-ID equals callId; entries that did not parse into a message
// are skipped.
std::vector<Received> withCallId(const std::vector<Received>& all, const std::string& callId) {
  std::vector<Received> out;
  for (const Received& r : all)
    if (r.msg && r.msg->read<SipCallId>()->getCallIdData() == callId) out.push_back(r);
  return out;
}

TEST(UserAgent, AnswersWhatNoDialogTakes) {
  RawSipPeer peer(kPeerAddress, nullptr);
  TestPhone phone(test::phoneConfig(), peer.address());
  ASSERT_TRUE(phone.start());
  // The agent's local port for account 0, where the peer sends its requests.
  std::uint16_t phonePort = phone.agent->LocalPort(0);

  struct Case {
    const char* method;
    std::string extra;
    bool toTag;
    const char* status;     // "": no answer at all
    const char* mustHold;   // text the answer must hold
  };
  // OPTIONS gets 200 with an audio description on port 0 and Supported: replaces. PUBLISH and
  // REGISTER get 405 with Allow. An unsupported Require gets 420 naming it ("timer" out of
  // "replaces, timer"). A Replaces naming no dialog, or any request carrying a To tag with no
  // dialog behind it, gets 481. ACK gets nothing, SUBSCRIBE for "dialog" gets 489, and MESSAGE
  // gets 200.
  const Case cases[] = {
      {"OPTIONS", "", false, "SIP/2.0 200", "m=audio 0 RTP/AVP"},
      {"OPTIONS", "", false, "SIP/2.0 200", "Supported: replaces"},
      {"PUBLISH", "", false, "SIP/2.0 405", "Allow: INVITE,ACK,CANCEL,BYE,OPTIONS,REFER,NOTIFY,INFO,MESSAGE,SUBSCRIBE"},
      {"REGISTER", "", false, "SIP/2.0 405", "Allow:"},
      {"INVITE", "Require: 100rel\r\n", false, "SIP/2.0 420", "Unsupported: 100rel"},
      {"INVITE", "Require: replaces, timer\r\n", false, "SIP/2.0 420", "Unsupported: timer"},
      {"INVITE", "Require: replaces\r\nReplaces: abc;to-tag=1;from-tag=2\r\n", false, "SIP/2.0 481", ""},
      {"INVITE", "", false, "SIP/2.0 180", "Contact: "},  // a call: it rings on the free line
      {"INVITE", "", true, "SIP/2.0 481", ""},
      {"BYE", "", true, "SIP/2.0 481", ""},
      {"ACK", "Require: 100rel\r\n", true, "", ""},
      {"CANCEL", "Require: 100rel\r\n", false, "SIP/2.0 481", ""},
      {"SUBSCRIBE", "Event: dialog\r\n", false, "SIP/2.0 489", ""},
      {"SUBSCRIBE", "Event: presence\r\n", true, "SIP/2.0 481", ""},
      {"NOTIFY", "Event: presence\r\n", true, "SIP/2.0 481", ""},
      {"MESSAGE", "", false, "SIP/2.0 200", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string callId = "case" + std::to_string(++n);
    // Each case uses its own call id, so its answers can be told apart from the marker's and from
    // earlier cases.
    peer.sendTo(test::kPhoneAddress, phonePort, requestText(c.method, callId, peer.port(), c.extra, c.toTag));
    // A marker OPTIONS after each case: once it is answered, the case's answer has come or never will.
    std::string marker = "marker" + std::to_string(n);
    peer.sendTo(test::kPhoneAddress, phonePort, requestText("OPTIONS", marker, peer.port()));
    ASSERT_TRUE(test::waitFor([&] { return !withCallId(peer.received(), marker).empty(); })) << marker;
    std::vector<Received> answers = withCallId(peer.received(), callId);
    // An empty status means the case expects no answer at all.
    if (std::string(c.status).empty()) {
      EXPECT_TRUE(answers.empty()) << c.method << ": " << answers.front().text;
      continue;
    }
    // Exactly one answer carries the case's call id by the time the marker is answered.
    ASSERT_EQ(answers.size(), 1u) << c.method << " " << c.extra;
    // rfind with position 0 tests that the answer starts with the status line.
    EXPECT_EQ(answers[0].text.rfind(c.status, 0), 0u) << answers[0].text;
    EXPECT_NE(answers[0].text.find(c.mustHold), std::string::npos) << answers[0].text;
  }
}

TEST(UserAgent, DropsResponsesWithTwoViasAndRequestsWithout) {
  RawSipPeer peer(kPeerAddress, nullptr);
  TestPhone phone(test::phoneConfig(), peer.address());
  ASSERT_TRUE(phone.start());
  std::uint16_t phonePort = phone.agent->LocalPort(0);
  // Otherwise a well-formed OPTIONS, but with no Via header.
  std::string noVia = "OPTIONS sip:phone@127.0.0.2 SIP/2.0\r\nFrom: <sip:p@x>;tag=1\r\nTo: <sip:phone@x>\r\n"
                      "Call-ID: novia\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
  peer.sendTo(test::kPhoneAddress, phonePort, noVia);
  peer.sendTo(test::kPhoneAddress, phonePort, requestText("OPTIONS", "last", peer.port()));
  // The OPTIONS sent after it is answered, which shows the agent has already passed over the first
  // request, and no answer to it came.
  ASSERT_TRUE(test::waitFor([&] { return !withCallId(peer.received(), "last").empty(); }));
  EXPECT_TRUE(withCallId(peer.received(), "novia").empty());
}

TEST(UserAgent, CallCommandsNeedALineAndACallOnIt) {
  RawSipPeer peer(kPeerAddress, nullptr);
  TestPhone phone(test::phoneConfig(), peer.address());
  ASSERT_TRUE(phone.start());
  // The test phone has one line, number 0.
  EXPECT_EQ(phone.agent->GetNumLines(), 1);
  EXPECT_FALSE(phone.agent->Dial(0, "123"));  // no call on the line
  EXPECT_FALSE(phone.agent->Call(5, "sip:bob@example.test", 0, MEDIATYPE_AUDIO));
  EXPECT_TRUE(phone.agent->Call(-1, "sip:bob@example.test", 0, MEDIATYPE_AUDIO));
  EXPECT_FALSE(phone.agent->Call(-1, "sip:carol@example.test", 0, MEDIATYPE_AUDIO));  // the one line is busy
  // The successful call sends its INVITE to bob at the peer.
  EXPECT_TRUE(peer.waitForCount("INVITE sip:bob@example.test", 1));
  auto errors = phone.notify.errors();
  // Three failed commands give three errors, in call order.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].code, ERROR_INVALIDLINENO);
  EXPECT_EQ(errors[0].text, "The supplied line number is invalid.");
  EXPECT_EQ(errors[1].code, ERROR_INVALIDLINENO);
  EXPECT_EQ(errors[2].code, ERROR_ALLLINESINUSE);
}

TEST(UserAgent, AnAccountWithoutUserCountsAsRegisteredAndADisabledOneReadsSo) {
  RawSipPeer peer(kPeerAddress, nullptr);
  TestPhone phone(test::phoneConfig(), peer.address());
  ASSERT_TRUE(phone.start());
  // phoneConfig() without a user sends no REGISTER, yet account 0 reads as registered. Account 1
  // is disabled: it reads not registered, with code 0 and the details "Account disabled".
  EXPECT_EQ(phone.agent->RegistrationState(), REGISTRATIONSTATE_REGISTERED);
  EXPECT_EQ(phone.agent->RegistrationStateByAccount(1), REGISTRATIONSTATE_NOTREGISTERED);
  EXPECT_EQ(phone.agent->RegistrationStateErrorCode(1), 0);
  EXPECT_EQ(phone.agent->RegistrationStateErrorDetails(1), "Account disabled");
  EXPECT_TRUE(peer.received().empty()) << "nothing to register";
}

TEST(UserAgent, RefreshFollowsTheExpiryOfOurOwnContact) {
  // The registrar lists another binding of the address first, and an Expires header for it.
  RawSipPeer peer(kPeerAddress,
                  grantingRegistrar("Contact: <sip:alice@10.0.0.9:5060>;expires=3600\r\nContact: %OURS%;expires=1\r\n",
                                    "Expires: 3600\r\n"));
  TestPhone phone(test::phoneConfig("alice", "secret"), peer.address());
  ASSERT_TRUE(phone.start());
  ASSERT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED));
  // The grant of our own contact is 1 s, so a refresh must come within 5 s. The other binding's
  // 3600 s and the Expires header do not set the refresh time.
  ASSERT_TRUE(peer.waitForCount("REGISTER", 2, 5s)) << "no refresh after a grant of 1 s";
  auto registers = peer.receivedStarting("REGISTER");
  // The refresh keeps the Call-ID and raises the CSeq by one.
  EXPECT_EQ(registers[1].msg->read<SipCallId>()->getCallIdData(), registers[0].msg->read<SipCallId>()->getCallIdData());
  EXPECT_EQ(registers[1].msg->read<SipCSeq>()->getCSeq().toInt(), registers[0].msg->read<SipCSeq>()->getCSeq().toInt() + 1);
  // A refresh of a registered account does not pass through REGISTERING again.
  auto events = phone.notify.byAccount();
  // Counts REGISTERING reports for account 0; only the first attempt produces one.
  EXPECT_EQ(std::count(events.begin(), events.end(), std::make_pair(0, REGISTRATIONSTATE_REGISTERING)), 1);
}

TEST(UserAgent, RejectionAndSilenceAreFailuresThatRetry) {
  struct Case {
    const char* what;
    RawSipPeer::Handler handler;
    int code;
    const char* details;
  };
  // A 403 keeps its own code and reason. Silence is reported as 408 Request Timeout.
  const Case cases[] = {
      {"403", [](SipMsg& r) -> std::optional<std::string> { return test::responseText(r, 403, "Forbidden"); }, 403,
       "Forbidden"},
      {"no answer", [](SipMsg&) -> std::optional<std::string> { return std::nullopt; }, 408, "Request Timeout"},
  };
  for (const Case& c : cases) {
    RawSipPeer peer(kPeerAddress, c.handler);
    TestPhone phone(test::phoneConfig("alice", "secret"), peer.address());
    ASSERT_TRUE(phone.start());
    // The 403 may already be handled when start() returns, so the first attempt is read from
    // the reports rather than from the current state.
    EXPECT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERING)) << c.what;
    ASSERT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_NOTREGISTERED)) << c.what;
    EXPECT_EQ(phone.agent->RegistrationStateErrorCode(0), c.code) << c.what;
    EXPECT_EQ(phone.agent->RegistrationStateErrorDetails(0), c.details) << c.what;
    // The retry is a new attempt, reported as registering again.
    EXPECT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERING, 2)) << c.what;
  }
}

TEST(UserAgent, ShutdownCancelsTheRefreshAndWaitsForAllUnregistrationsTogether) {
  RawSipPeer peer(kPeerAddress, nullptr);
  // Un-REGISTERs get no answer; registrations are granted 1 s, so a refresh falls due during
  // the shutdown's wait.
  peer.setHandler([](SipMsg& request) -> std::optional<std::string> {
    // A REGISTER with expires 0 is an unregistration and gets no answer. Any other REGISTER is
    // granted for 1 s.
    if (test::expiresOf(request) == 0) return std::nullopt;
    std::string ours = "<" + request.read<SipContact>()->getUrl()->encode().str() + ">";
    return test::responseText(request, 200, "OK", "Contact: " + ours + ";expires=1\r\n");
  });
  UserAgentConfig config = test::phoneConfig("alice", "secret");
  // A second account means two unregistrations at shutdown.
  test::setAccount(config, 1, {"sip:bob@example.test", "", "bob", "secret", 0});
  useragent::Timings timings = test::fastTimings();
  timings.retransmit = {};  // the transaction layer's own 408 would come only after 32 s
  timings.shutdownWait = 2s;
  // fastTimings() with retransmission off and a shutdown wait of 2 s.
  TestPhone phone(config, peer.address(), timings);
  ASSERT_TRUE(phone.start());
  ASSERT_TRUE(test::waitFor([&] { return phone.agent->RegistrationState() == REGISTRATIONSTATE_REGISTERED; }));

  auto begin = std::chrono::steady_clock::now();
  phone.agent->Shutdown();
  auto took = std::chrono::steady_clock::now() - begin;
  // Each unanswered unregistration waits up to 2 s. One after the other they take at least 4 s;
  // together they take about 2 s. The 3.5 s limit lies between the two.
  EXPECT_LT(took, 3500ms) << "the two unregistrations were waited for one after the other";

  auto registers = peer.receivedStarting("REGISTER");
  std::size_t firstUnregister = registers.size();
  // Finds the first REGISTER with expires 0, where shutdown began.
  for (std::size_t i = 0; i < registers.size(); ++i)
    if (test::expiresOf(*registers[i].msg) == 0) firstUnregister = std::min(firstUnregister, i);
  ASSERT_LT(firstUnregister, registers.size());
  int unregisters = 0;
  // Every REGISTER from that point on must be an unregistration, so a refresh that falls due
  // during the wait must not go out.
  for (std::size_t i = firstUnregister; i < registers.size(); ++i) {
    EXPECT_EQ(test::expiresOf(*registers[i].msg), 0u) << "a refresh went out during the shutdown:\n" << registers[i].text;
    unregisters += test::expiresOf(*registers[i].msg) == 0;
  }
  // At least one unregistration per account.
  EXPECT_GE(unregisters, 2);
}

TEST(UserAgent, BehindNatTheContactIsTheExternalAddressAndCrLfKeepsTheBindingOpen) {
  RawSipPeer peer(kPeerAddress, grantingRegistrar("Contact: %OURS%;expires=3600\r\n"));
  UserAgentConfig config = test::phoneConfig("alice", "secret");
  config.hasNat = true;
  config.natExternalIp = "192.0.2.7";
  config.natKeepAliveSeconds = 1;
  TestPhone phone(config, peer.address());
  ASSERT_TRUE(phone.start());
  ASSERT_TRUE(peer.waitForCount("REGISTER", 1));
  Sptr<SipMsg> request = peer.receivedStarting("REGISTER")[0].msg;
  // The Contact carries natExternalIp with the agent's real local port.
  EXPECT_EQ(request->read<SipContact>()->getUrl()->encode(),
            "sip:alice@192.0.2.7:" + std::to_string(phone.agent->LocalPort(0)));
  // natKeepAliveSeconds is 1, so two keep-alives should reach the peer within 5 s. The first must
  // be a bare CRLF with nothing else.
  ASSERT_TRUE(peer.waitForCount("\r\n", 2, 5s)) << "the keep-alive repeats";
  EXPECT_EQ(peer.receivedStarting("\r\n")[0].text, "\r\n");
}

// The configuration pages ask for the network status: the configured NAT or direct access, with
// account 0's local and public addresses; nothing is answered before the agent runs.
TEST(UserAgent, AnswersTheNetworkStatusOfTheFirstAccount) {
  struct Case {
    bool nat;
    std::uint32_t kind;
    const char* publicAddress;
  };
  for (const Case& c : {Case{false, NetworkStatus::kDirect, test::kPhoneAddress},
                        Case{true, NetworkStatus::kStaticNat, "192.0.2.7"}}) {
    RawSipPeer peer(kPeerAddress, nullptr);
    UserAgentConfig config = test::phoneConfig();
    config.hasNat = c.nat;
    config.natExternalIp = "192.0.2.7";
    TestPhone phone(config, peer.address());
    NetworkStatus before;
    // Before start() the query leaves kind at kUnanswered.
    phone.agent->ConfigurationQuery(3, &before);
    EXPECT_EQ(before.kind, NetworkStatus::kUnanswered);
    ASSERT_TRUE(phone.start());
    NetworkStatus status;
    phone.agent->ConfigurationQuery(3, &status);
    EXPECT_EQ(status.kind, c.kind) << c.nat;
    // The local address is the phone's in both cases. The public address is natExternalIp under
    // NAT and the phone's own address otherwise.
    EXPECT_EQ(status.local.getIpName().str(), test::kPhoneAddress) << c.nat;
    EXPECT_EQ(status.publicAddress.getIpName().str(), c.publicAddress) << c.nat;
  }
}

TEST(UserAgent, InitializeNamesWhatIsWrongAndThePageToFixIt) {
  // A datagram socket on a port the system picks, which account 0 is then configured to use.
  test::PortHolder taken(test::kPhoneAddress, 0);
  // Held for streams only: datagrams would find the port free.
  test::PortHolder takenForStreams(test::kPhoneAddress, 0, SOCK_STREAM);
  struct Case {
    const char* what;
    UserAgentConfig config;
    const char* localAddress;
    std::int32_t error;
    tConfigurePage page;
    std::string mentions;  // the text names what is wrong
  };
  UserAgentConfig badUri = test::phoneConfig();
  test::editAccount(badUri, 0, [](AccountSettings& account) { account.uri = "not a sip address"; });
  UserAgentConfig noUri = test::phoneConfig();
  test::editAccount(noUri, 0, [](AccountSettings& account) { account.uri = ""; });
  UserAgentConfig portTaken = test::phoneConfig();
  // Account 0 is given the port the UDP holder took, so binding it fails.
  test::editAccount(portTaken, 0, [&](AccountSettings& account) { account.port = taken.port(); });
  UserAgentConfig streamPortTaken = test::phoneConfig();
  // With TCP transport, the port held only for streams is the one that clashes.
  streamPortTaken.transport = "TCP";
  test::editAccount(streamPortTaken, 0, [&](AccountSettings& account) { account.port = takenForStreams.port(); });
  // Media keys would travel in the SDP in clear text: required encryption needs TLS.
  UserAgentConfig encryptedOnUdp = test::phoneConfig();
  encryptedOnUdp.mediaEncryption = 2;
  UserAgentConfig encryptedOnTcp = encryptedOnUdp;
  encryptedOnTcp.transport = "TCP";
  const Case cases[] = {
      {"loopback only", test::phoneConfig(), "127.0.0.1", ERROR_INVALIDNETWORKADAPTER, CONFIGUREPAGE_NETWORK, ""},
      {"bad account URI", badUri, test::kPhoneAddress, ERROR_INVALIDSIPURL, CONFIGUREPAGE_PROTOCOL,
       "URI: not a sip address."},
      {"no account URI", noUri, test::kPhoneAddress, ERROR_INVALIDSIPURL, CONFIGUREPAGE_PROTOCOL, "URI: ."},
      {"port in use", portTaken, test::kPhoneAddress, ERROR_ALLPORTSINUSE, CONFIGUREPAGE_PROTOCOL,
       "port(" + std::to_string(taken.port()) + ")"},
      {"port in use for streams, on TCP", streamPortTaken, test::kPhoneAddress, ERROR_ALLPORTSINUSE,
       CONFIGUREPAGE_PROTOCOL, "port(" + std::to_string(takenForStreams.port()) + ")"},
      {"encryption required on UDP", encryptedOnUdp, test::kPhoneAddress, ERROR_INVALIDVALUE, CONFIGUREPAGE_PROTOCOL,
       "not TLS"},
      {"encryption required on TCP", encryptedOnTcp, test::kPhoneAddress, ERROR_INVALIDVALUE, CONFIGUREPAGE_PROTOCOL,
       "not TLS"},
  };
  for (const Case& c : cases) {
    TestPhone phone(c.config, "127.0.0.3:5060", test::fastTimings(), c.localAddress);
    tConfigurePage page = CONFIGUREPAGE_NONE;
    // Initialize fails and writes the page to fix into page.
    EXPECT_FALSE(phone.agent->Initialize(&page)) << c.what;
    EXPECT_EQ(page, c.page) << c.what;
    auto errors = phone.notify.errors();
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0].code, c.error) << c.what;
    EXPECT_FALSE(errors[0].text.empty()) << c.what;
    // A '%' left in the text would be an unfilled placeholder from the message template.
    EXPECT_EQ(errors[0].text.find('%'), std::string::npos) << c.what << ": a placeholder was shown: " << errors[0].text;
    // An empty mentions string is always found, so those cases check only the code and the page.
    EXPECT_NE(errors[0].text.find(c.mentions), std::string::npos) << c.what << ": " << errors[0].text;
  }
}

TEST(ServiceHost, ParsesHostAndOptionalPort) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    std::uint16_t port;
  };
  // A host with an optional port from 1 to 65535 is accepted, and a missing port gives 0.
  // Rejected: an empty host, a colon with nothing after it, port 0, ports above 65535, trailing
  // non-digits and a space in the host.
  const Case cases[] = {
      {"127.0.0.1:5070", true, "127.0.0.1", 5070}, {"sip.example.test", true, "sip.example.test", 0},
      {"host:0", false, "", 0},                    {"host:65536", false, "", 0},
      {":5060", false, "", 0},                     {"host:", false, "", 0},
      {"bad host", false, "", 0},                  {"host:50x", false, "", 0},
  };
  for (const Case& c : cases) {
    auto parsed = parseServiceHost(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    // Host and port are checked only for accepted text.
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
  }
}

}  // namespace
}  // namespace vx
