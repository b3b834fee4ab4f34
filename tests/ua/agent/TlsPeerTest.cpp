// Accounts on TLS against kamailio with a TLS listener, with a CA and certificates made for the
// test: two phones register, call each other both ways and unregister, every request on TLS;
// a certificate for another name, an expired one and one from a CA the phone does not trust each
// fail the registration with a text that says why, and a relay in front of kamailio shows that
// no byte of SIP crossed in clear.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "media/stream/CVXStm.hpp"
#include "tests/transport/tcp/RawTcp.hpp"
#include "tests/transport/dns/DnsmasqServer.hpp"
#include "tests/ua/support/KamailioServer.hpp"
#include "tests/ua/support/StreamRecorder.hpp"
#include "tests/ua/support/TestCertificates.hpp"
#include "tests/ua/support/TestPhone.hpp"
#include "tests/ua/support/TlsTestServer.hpp"
#include "transport/dns/DnsResolver.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::KamailioServer;
using test::TestPhone;

constexpr const char* kServerAddress = "127.0.0.20";
constexpr const char* kAlice = "sip:alice@example.test";
constexpr const char* kBob = "sip:bob@example.test";

// kamailio's lines for requests it received ("transport t request M ... callid c") and relayed
// ("sending M to ip:port transport t"), as method and transport; its own binding queries left out.
std::vector<std::pair<std::string, std::string>> loggedHops(const std::string& log) {
  std::vector<std::pair<std::string, std::string>> hops;
  std::regex line("transport (\\w+) request (\\w+) \\S+ from \\S+ cseq \\d+ callid (\\S+)|sending (\\w+) to \\S+ transport (\\w+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].matched && (*it)[3].str().rfind("query-", 0) == 0) continue;
    hops.emplace_back((*it)[1].matched ? (*it)[2] : (*it)[4], (*it)[1].matched ? (*it)[1] : (*it)[5]);
  }
  return hops;
}

class TlsPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(CVXStm::Init());
    ASSERT_TRUE(CVXStm::SetConfiguration("<VXSSip><Backend>null</Backend></VXSSip>"));
  }
  static void TearDownTestSuite() { CVXStm::Shutdown(); }

  void SetUp() override { ASSERT_TRUE(certificates_.ok()) << certificates_.log(); }

  std::unique_ptr<KamailioServer> kamailioWith(const test::ServerCertificate& certificate) {
    test::KamailioOptions options;
    options.address = kServerAddress;
    options.tlsCertificate = certificate.certificate;
    options.tlsKey = certificate.key;
    auto server = std::make_unique<KamailioServer>(options);
    EXPECT_TRUE(server->ready()) << server->log();
    return server;
  }

  UserAgentConfig tlsAccount(const std::string& user) const {
    UserAgentConfig config = test::phoneConfig(user, "secret");
    config.transport = "TLS";
    config.tlsCaFile = certificates_.caFile();
    return config;
  }

  test::TestCertificates certificates_;
};

// Calls `callee` from `caller`, answers, and ends it from the caller's side.
void callAndHangUp(TestPhone& caller, TestPhone& callee, const char* target, const std::string& log) {
  ASSERT_TRUE(caller.agent->Call(0, target, 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(callee.notify.waitForCallState(CALLSTATE_OFFERING)) << log;
  ASSERT_TRUE(callee.agent->Answer(0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(caller.notify.waitForCallState(CALLSTATE_CONNECTED)) << log;
  ASSERT_TRUE(callee.notify.waitForCallState(CALLSTATE_CONNECTED)) << log;
  ASSERT_TRUE(caller.agent->Drop(0, 0, ""));
  EXPECT_TRUE(callee.notify.waitForCallState(CALLSTATE_DISCONNECTED)) << log;
  callee.agent->Drop(0, 0, "");
  ASSERT_TRUE(test::waitFor([&] { return caller.agent->CallState(0) == CALLSTATE_IDLE; }, 10s));
  ASSERT_TRUE(test::waitFor([&] { return callee.agent->CallState(0) == CALLSTATE_IDLE; }, 10s));
}

TEST_F(TlsPeerTest, TwoPhonesRegisterCallEachOtherBothWaysAndUnregisterOverTls) {
  auto kamailio = kamailioWith(certificates_.server("server", {"IP:127.0.0.20", "DNS:sip.example.test"}));
  ASSERT_TRUE(kamailio->ready());
  const std::string service = std::string(kServerAddress) + ":" + std::to_string(kamailio->tlsPort());
  TestPhone alice(tlsAccount("alice"), service, test::fastTimings(), test::kPhoneAddress, true);
  TestPhone bob(tlsAccount("bob"), service, test::fastTimings(), test::kPhoneAddress, true);
  ASSERT_TRUE(alice.start());
  ASSERT_TRUE(bob.start());
  ASSERT_TRUE(alice.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio->log();
  ASSERT_TRUE(bob.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio->log();
  std::vector<std::string> bindings = kamailio->bindings("alice", "example.test");
  ASSERT_EQ(bindings.size(), 1u) << kamailio->log();
  EXPECT_EQ(bindings[0].rfind("sips:alice@127.0.0.2:", 0), 0u) << bindings[0];

  callAndHangUp(alice, bob, kBob, kamailio->log());
  callAndHangUp(bob, alice, kAlice, kamailio->log());

  alice.agent->Shutdown();
  bob.agent->Shutdown();
  EXPECT_TRUE(kamailio->bindings("alice", "example.test").empty()) << kamailio->log();
  EXPECT_TRUE(kamailio->bindings("bob", "example.test").empty()) << kamailio->log();

  // Every request of the phones came on TLS, and every one kamailio relayed to them left on TLS.
  std::vector<std::pair<std::string, std::string>> hops = loggedHops(kamailio->log());
  std::set<std::string> methods;
  for (const auto& [method, transport] : hops) {
    EXPECT_EQ(transport, "tls") << method << "\n" << kamailio->log();
    methods.insert(method);
  }
  for (const char* method : {"REGISTER", "INVITE", "ACK", "BYE"}) EXPECT_EQ(methods.count(method), 1u) << method;
}

// A CA file that cannot be read stops Initialize with the reason: the phone never starts without
// the trust it was asked for.
TEST_F(TlsPeerTest, InitializeRefusesATlsAccountWhoseCaFileCannotBeRead) {
  struct Case {
    const char* serviceHost;
    const char* caFile;
    const char* error;
  };
  const Case cases[] = {
      {"127.0.0.20:5061", "/nonexistent/ca.pem", "the CA file /nonexistent/ca.pem cannot be read"},
      {"127.0.0.20:5061", "/dev/null", "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caFile);
    UserAgentConfig config = tlsAccount("alice");
    config.tlsCaFile = c.caFile;
    TestPhone phone(config, c.serviceHost);
    EXPECT_FALSE(phone.start());
    std::vector<test::RecordingNotify::Error> errors = phone.notify.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, ERROR_INVALIDVALUE);
    EXPECT_NE(errors[0].text.find(c.error), std::string::npos) << errors[0].text;
  }
}

// The account's port is free for datagrams but another program listens on it for streams: the
// stream to the registrar starts from a port the system picks, and the account still registers.
TEST_F(TlsPeerTest, AnAccountWhosePortIsHeldForStreamsStillRegisters) {
  auto kamailio = kamailioWith(certificates_.server("server", {"IP:127.0.0.20"}));
  ASSERT_TRUE(kamailio->ready());
  test::PortHolder listener(test::kPhoneAddress, 0, SOCK_STREAM);
  ASSERT_TRUE(listener.bound());
  UserAgentConfig config = tlsAccount("alice");
  test::editAccount(config, 0, [&](AccountSettings& account) { account.port = listener.port(); });
  TestPhone phone(config, std::string(kServerAddress) + ":" + std::to_string(kamailio->tlsPort()));
  ASSERT_TRUE(phone.start());
  EXPECT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio->log();
  std::vector<std::string> bindings = kamailio->bindings("alice", "example.test");
  ASSERT_EQ(bindings.size(), 1u) << kamailio->log();
  EXPECT_EQ(bindings[0].rfind("sips:alice@127.0.0.2:" + std::to_string(listener.port()), 0), 0u) << bindings[0];
}

TEST_F(TlsPeerTest, ACertificateThatFailsItsCheckFailsTheRegistrationAndNothingGoesInClear) {
  struct Case {
    const char* name;
    std::vector<std::string> altNames;
    const char* notBefore;
    const char* notAfter;
    bool unknownCa;
    const char* details;  // what the registration's error details must say
  };
  const Case cases[] = {
      {"othername", {"IP:127.0.0.99", "DNS:other.example.test"}, "", "", false, "IP address mismatch"},
      {"expired", {"IP:127.0.0.20"}, "20200101000000Z", "20200102000000Z", false, "certificate has expired"},
      {"unknownca", {"IP:127.0.0.20"}, "", "", true, "unable to get local issuer certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto kamailio = kamailioWith(certificates_.server(c.name, c.altNames, c.notBefore, c.notAfter, c.unknownCa));
    ASSERT_TRUE(kamailio->ready());
    test::StreamRecorder relay(kServerAddress, kamailio->tlsPort());
    ASSERT_NE(relay.port(), 0);
    TestPhone phone(tlsAccount("alice"), std::string(kServerAddress) + ":" + std::to_string(relay.port()));
    ASSERT_TRUE(phone.start());
    ASSERT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_NOTREGISTERED)) << kamailio->log();
    EXPECT_EQ(phone.agent->RegistrationStateErrorCode(0), 503);
    const std::string details = phone.agent->RegistrationStateErrorDetails(0);
    EXPECT_NE(details.find("TLS"), std::string::npos) << details;
    EXPECT_NE(details.find(c.details), std::string::npos) << details;
    phone.agent->Shutdown();

    // The phone did start a handshake, and never sent a line of SIP.
    const std::string sent = relay.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], '\x16') << "not a TLS handshake record";
    for (const char* text : {"REGISTER", "SIP/2.0", "alice"}) EXPECT_EQ(sent.find(text), std::string::npos) << text;
    EXPECT_TRUE(loggedHops(kamailio->log()).empty()) << kamailio->log();
  }
}

// Servers of the test's own that do not speak TLS: one that takes the stream and never answers
// the handshake, and one that answers it in clear SIP. Neither registration gets anywhere, each
// ends with a local answer, and the stream is closed rather than left to the server.
TEST_F(TlsPeerTest, AServerThatDoesNotSpeakTlsEndsTheRegistrationAndTheStream) {
  struct Case {
    const char* name;
    const char* reply;  // written once the phone's first bytes came; null for none
    int code;
    const char* details;
  };
  const Case cases[] = {
      {"silent", nullptr, 408, ""},
      {"clear", "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n", 503, "TLS handshake with 127.0.0.1 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RawServer server;
    TestPhone phone(tlsAccount("alice"), "127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(phone.start());
    test::RawSocket stream = server.accept();
    ASSERT_GE(stream.fd(), 0);
    std::string hello;
    ASSERT_TRUE(stream.readUntil(hello, [](const std::string& text) { return !text.empty(); }));
    EXPECT_EQ(hello[0], '\x16') << "not a TLS handshake record";
    if (c.reply) {
      ASSERT_TRUE(stream.write(c.reply));
    }
    ASSERT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_NOTREGISTERED));
    EXPECT_EQ(phone.agent->RegistrationStateErrorCode(0), c.code);
    EXPECT_NE(phone.agent->RegistrationStateErrorDetails(0).find(c.details), std::string::npos)
        << phone.agent->RegistrationStateErrorDetails(0);
    // A handshake never finished is given up with the connect's time limit.
    EXPECT_TRUE(stream.waitClosed(10s));
  }
}

// The double CRLFs between the messages of a stream whose messages have no body.
std::size_t keepAlivesIn(const std::string& stream) {
  std::size_t pings = 0;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t end = stream.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    pings += end == at;
    at = end + 4;
  }
  return pings;
}

// A service host given by name: the certificate is checked against the name, which the phone
// sends as server name indication; once open, an idle stream is kept open with double CRLFs.
TEST_F(TlsPeerTest, ANamedServerIsCheckedByNameGetsItAsServerNameAndItsStreamIsKeptAlive) {
  struct Case {
    const char* certificateFor;
    bool opens;
  };
  for (const Case& c : {Case{"DNS:localhost", true}, Case{"DNS:other.example.test", false}}) {
    SCOPED_TRACE(c.certificateFor);
    test::ServerCertificate certificate = certificates_.server(c.opens ? "local" : "elsewhere", {c.certificateFor});
    test::TlsTestServer server(certificate.certificate, certificate.key);
    ASSERT_TRUE(server.ready());
    UserAgentConfig config = tlsAccount("alice");
    config.natKeepAliveSeconds = 1;
    TestPhone phone(config, "localhost:" + std::to_string(server.port()));
    ASSERT_TRUE(phone.start());
    if (!c.opens) {
      ASSERT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_NOTREGISTERED));
      EXPECT_NE(phone.agent->RegistrationStateErrorDetails(0).find("hostname mismatch"), std::string::npos)
          << phone.agent->RegistrationStateErrorDetails(0);
      EXPECT_EQ(server.received(), "");
      continue;
    }
    ASSERT_TRUE(test::waitFor([&] { return server.received().find("REGISTER sips:example.test SIP/2.0\r\n") == 0; }))
        << server.received();
    EXPECT_EQ(server.serverName(), "localhost");
    EXPECT_TRUE(test::waitFor([&] { return keepAlivesIn(server.received()) >= 2; })) << server.received();
  }
}

// With SRV on, the servers come from _sips._tcp records, which nothing protects: the certificate
// must name the domain the records were asked for, not the target a record named.
TEST_F(TlsPeerTest, WithSrvTheServerComesFromSipsRecordsAndMustBeCertifiedForTheDomain) {
  struct Case {
    const char* certificateFor;
    bool registers;
  };
  for (const Case& c : {Case{"DNS:example.test", true}, Case{"DNS:sip.example.test", false}}) {
    SCOPED_TRACE(c.certificateFor);
    auto kamailio = kamailioWith(certificates_.server(c.registers ? "domain" : "target", {c.certificateFor}));
    ASSERT_TRUE(kamailio->ready());
    test::DnsmasqServer dnsmasq({
        "--srv-host=_sips._tcp.example.test,sip.example.test," + std::to_string(kamailio->tlsPort()) + ",10,0",
        "--host-record=sip.example.test," + std::string(kServerAddress),
    });
    ASSERT_TRUE(dnsmasq.ready()) << dnsmasq.log();
    struct SystemServersAfter {
      ~SystemServersAfter() { DnsResolver::instance().useSystemServers(); }
    } restore;
    dnsmasq.pointAtMe(DnsResolver::instance());
    UserAgentConfig config = tlsAccount("alice");
    config.dnsSrv = true;
    TestPhone phone(config, "example.test");
    ASSERT_TRUE(phone.start());
    if (c.registers) {
      EXPECT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio->log();
      EXPECT_EQ(kamailio->bindings("alice", "example.test").size(), 1u);
    } else {
      EXPECT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_NOTREGISTERED));
      EXPECT_NE(phone.agent->RegistrationStateErrorDetails(0).find("certificate of example.test refused: hostname mismatch"),
                std::string::npos)
          << phone.agent->RegistrationStateErrorDetails(0);
    }
    phone.agent->Shutdown();
  }
}

}  // namespace
}  // namespace vx
