// An account on TCP against kamailio listening for streams: registration, its refresh and its
// removal go over one persistent stream, with the transport in the Request-URI and Contact.
// Against plain TCP servers of the test's own: a service that refuses the stream, one that never
// answers, and a registrar that stops answering before the account is removed.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "tests/transport/tcp/RawTcp.hpp"
#include "tests/ua/support/KamailioServer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::KamailioServer;
using test::TestPhone;

// What kamailio logged of one REGISTER of the phone's (its binding queries are not the phone's).
struct LoggedRegister {
  std::string uri;
  std::string source;  // ip:port the request came from
  std::string transport;
  std::string contact;
  std::string expires;
  int cseq;
};

std::vector<LoggedRegister> phoneRegisters(const std::string& log) {
  std::regex line("transport (\\S+) request REGISTER (\\S+) from (\\S+) cseq (\\d+) callid (\\S+) expires (\\S+) "
                  "contact ([^\\n]*)");
  std::vector<LoggedRegister> registers;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    if ((*it)[5].str().rfind("query-", 0) == 0) continue;
    registers.push_back({(*it)[2], (*it)[3], (*it)[1], (*it)[7], (*it)[6], std::stoi((*it)[4])});
  }
  return registers;
}

TEST(KamailioOverTcp, AnAccountOnTcpRegistersRefreshesAndUnregistersOnOneStream) {
  test::KamailioOptions options;
  options.tcp = true;
  KamailioServer kamailio(options);
  ASSERT_TRUE(kamailio.ready()) << kamailio.log();
  UserAgentConfig config = test::phoneConfig("alice", "secret");
  config.transport = "TCP";
  config.registerInterval = 2;  // the refresh comes after 1.8 s
  TestPhone phone(config, kamailio.hostPort());
  ASSERT_TRUE(phone.start());
  ASSERT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio.log();

  std::vector<std::string> bindings = kamailio.bindings("alice", "example.test");
  ASSERT_EQ(bindings.size(), 1u) << kamailio.log();
  EXPECT_NE(bindings[0].find(";transport=tcp"), std::string::npos) << bindings[0];

  // Challenge, answer and a refresh: four REGISTERs at least.
  ASSERT_TRUE(test::waitFor([&] { return phoneRegisters(kamailio.log()).size() >= 4; }, 10s)) << kamailio.log();
  phone.agent->Shutdown();
  EXPECT_TRUE(kamailio.bindings("alice", "example.test").empty()) << kamailio.log();

  std::vector<LoggedRegister> registers = phoneRegisters(kamailio.log());
  std::set<std::string> sources;
  for (const LoggedRegister& r : registers) {
    EXPECT_EQ(r.transport, "tcp") << r.cseq;
    EXPECT_EQ(r.uri, "sip:example.test;transport=tcp") << r.cseq;
    EXPECT_NE(r.contact.find(";transport=tcp"), std::string::npos) << r.contact;
    sources.insert(r.source);
  }
  // The removal too, and every one of them on the same stream.
  ASSERT_FALSE(registers.empty());
  EXPECT_EQ(registers.back().expires, "0") << kamailio.log();
  EXPECT_EQ(sources.size(), 1u) << kamailio.log();
}

UserAgentConfig tcpAccount() {
  UserAgentConfig config = test::phoneConfig("alice", "secret");
  config.transport = "TCP";
  return config;
}

std::string serviceAt(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

TEST(TcpService, ARefusedOrSilentServerEndsRegistrationAndCallWithALocalAnswer) {
  struct Case {
    const char* name;
    bool listening;
    int code;
  };
  // Refused at once: 503 without waiting; accepted but never answered: 408 after the time the
  // request would have had over UDP.
  for (const Case& c : {Case{"refused", false, 503}, Case{"silent", true, 408}}) {
    test::RawServer registrar(c.listening);
    TestPhone phone(tcpAccount(), serviceAt(registrar.port()));
    ASSERT_TRUE(phone.start()) << c.name;
    EXPECT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_NOTREGISTERED)) << c.name;
    EXPECT_EQ(phone.agent->RegistrationStateErrorCode(0), c.code) << c.name;
    // A call through the same server ends the same way instead of ringing back for ever.
    ASSERT_TRUE(phone.agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO)) << c.name;
    EXPECT_TRUE(phone.notify.waitForCallState(CALLSTATE_DISCONNECTED)) << c.name;
    EXPECT_EQ(phone.agent->DisconnectReasonCode(0), c.code) << c.name;
  }
}

// Reads one message without body from the stream.
std::string readMessage(test::RawSocket& stream, std::string& pending) {
  stream.readUntil(pending, [](const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; });
  std::size_t end = pending.find("\r\n\r\n");
  if (end == std::string::npos) return {};
  std::string message = pending.substr(0, end + 4);
  pending.erase(0, end + 4);
  return message;
}

TEST(TcpRegistrar, ShutdownIsNotHeldUpByARegistrarThatStoppedAnswering) {
  test::RawServer registrar;
  UserAgentConfig config = tcpAccount();
  test::editAccount(config, 0, [](AccountSettings& account) {
    account.password.clear();  // no challenge: the registrar's 200 registers the account
    account.user = "alice";
  });
  useragent::Timings timings = test::fastTimings();
  timings.shutdownWait = 10s;
  TestPhone phone(config, serviceAt(registrar.port()), timings);
  ASSERT_TRUE(phone.start());
  test::RawSocket stream = registrar.accept();
  ASSERT_GE(stream.fd(), 0);
  std::string pending;
  std::string text = readMessage(stream, pending);
  auto request = Sptr<SipCommand>::cast(SipMsg::decode(Data(text)));
  ASSERT_TRUE(request) << text;
  ASSERT_TRUE(stream.write(StatusMsg(*request, 200).encode().str()));
  ASSERT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED));

  // The removal goes out on the same stream and gets no answer: its local 408 ends the wait long
  // before the user agent's own bound would.
  auto begin = std::chrono::steady_clock::now();
  phone.agent->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  std::string removal = readMessage(stream, pending);
  EXPECT_NE(removal.find("REGISTER sip:example.test;transport=tcp SIP/2.0"), std::string::npos) << removal;
  EXPECT_NE(removal.find("Expires: 0"), std::string::npos) << removal;
}

}  // namespace
}  // namespace vx
