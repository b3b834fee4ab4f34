// An account on TCP against kamailio listening for streams: registration, its refresh and its
// removal go over one persistent stream, with the transport in the Request-URI and Contact.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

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
  // The routing script logs two lines per request: where it came from, and on which transport.
  std::regex first("request REGISTER (\\S+) from (\\S+) cseq (\\d+) callid (\\S+)\\n[^\\n]*transport (\\S+) "
                   "request REGISTER callid \\S+ expires (\\S+) contact ([^\\n]*)");
  std::vector<LoggedRegister> registers;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), first); it != std::sregex_iterator(); ++it) {
    if ((*it)[4].str().rfind("query-", 0) == 0) continue;
    registers.push_back({(*it)[1], (*it)[2], (*it)[5], (*it)[7], (*it)[6], std::stoi((*it)[3])});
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

}  // namespace
}  // namespace vx
