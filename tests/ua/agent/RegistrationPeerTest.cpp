// Registration against real registrars on the loopback network: kamailio (digest with and
// without qop, 423), sipp checking the digest, and two servers found by SRV, the first silent.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "tests/transport/dns/DnsmasqServer.hpp"
#include "tests/transport/support/Sipp.hpp"
#include "tests/ua/support/KamailioServer.hpp"
#include "tests/ua/support/TestPhone.hpp"
#include "transport/dns/DnsResolver.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::KamailioServer;
using test::TestPhone;

// Both accounts share one password, so a wrong password fails both and a right one lets both
// register.
UserAgentConfig twoAccounts(const std::string& password) {
  UserAgentConfig config = test::phoneConfig("alice", password);
  test::setAccount(config, 1, {"sip:bob@example.test", "Bob", "bob", password, 0});
  return config;
}

// The CSeq numbers of the REGISTERs kamailio logged for one Call-ID, in order.
std::vector<int> registerCSeqs(const std::string& log, const std::string& callId) {
  std::vector<int> numbers;
  // Any Request-URI matches here, so the phone's REGISTERs are found whatever URI they carry.
  std::regex line("request REGISTER \\S+ from \\S+ cseq (\\d+) callid (\\S+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    // A retransmission repeats its CSeq: each number counts once.
    int number = std::stoi((*it)[1]);
    // Only a number equal to the last one kept for this Call-ID is dropped; for example, logged
    // CSeqs 1, 1, 2, 3, 3 give {1, 2, 3}.
    if ((*it)[2] == callId && (numbers.empty() || numbers.back() != number)) numbers.push_back(number);
  }
  return numbers;
}

std::vector<std::string> registerCallIds(const std::string& log) {
  std::vector<std::string> ids;
  // Unlike registerCSeqs, only REGISTERs to sip:example.test match, and each Call-ID is kept once
  // in the order it first appears.
  std::regex line("request REGISTER sip:example.test from \\S+ cseq \\d+ callid (\\S+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    std::string id = (*it)[1];
    // The test's own binding queries are not the phone's.
    if (id.rfind("query-", 0) != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

class KamailioRegistration : public ::testing::TestWithParam<bool> {};

TEST_P(KamailioRegistration, BothAccountsRegisterRefreshAndUnregister) {
  test::KamailioOptions options;
  options.qop = GetParam();
  KamailioServer kamailio(options);
  ASSERT_TRUE(kamailio.ready()) << kamailio.log();
  UserAgentConfig config = twoAccounts("secret");
  config.registerInterval = 2;  // kamailio grants what is asked: the refresh comes after 1.8 s
  TestPhone phone(config, kamailio.hostPort());
  ASSERT_TRUE(phone.start());

  ASSERT_TRUE(test::waitFor([&] { return phone.agent->RegistrationState() == REGISTRATIONSTATE_REGISTERED; }))
      << kamailio.log();
  EXPECT_EQ(kamailio.bindings("alice", "example.test").size(), 1u) << kamailio.log();
  EXPECT_EQ(kamailio.bindings("bob", "example.test").size(), 1u) << kamailio.log();

  // The refresh: same Call-ID, CSeq one above the last, and no new challenge round is needed to
  // keep the account registered.
  std::vector<std::string> ids;
  // Polls the log for up to 10 s until some Call-ID has at least three distinct CSeqs.
  ASSERT_TRUE(test::waitFor([&] {
    ids = registerCallIds(kamailio.log());
    for (const std::string& id : ids)
      if (registerCSeqs(kamailio.log(), id).size() >= 3) return true;
    return false;
  }, 10s)) << kamailio.log();
  for (const std::string& id : ids) {
    std::vector<int> cseqs = registerCSeqs(kamailio.log(), id);
    // Each CSeq must be exactly one above the one before: {1, 2, 3} passes, while {1, 2, 4} fails
    // because a number was skipped.
    for (std::size_t i = 1; i < cseqs.size(); ++i) EXPECT_EQ(cseqs[i], cseqs[i - 1] + 1) << id;
  }
  EXPECT_EQ(phone.agent->RegistrationState(), REGISTRATIONSTATE_REGISTERED);

  auto begin = std::chrono::steady_clock::now();
  // The bindings are checked as soon as Shutdown returns, with no waiting, so the removals must
  // already have been handled by then; the 3 s bound keeps the shutdown from stalling.
  phone.agent->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  EXPECT_TRUE(kamailio.bindings("alice", "example.test").empty()) << kamailio.log();
  EXPECT_TRUE(kamailio.bindings("bob", "example.test").empty()) << kamailio.log();
}

TEST_P(KamailioRegistration, AWrongPasswordFailsWith401AndIsTriedAgain) {
  test::KamailioOptions options;
  options.qop = GetParam();
  KamailioServer kamailio(options);
  ASSERT_TRUE(kamailio.ready()) << kamailio.log();
  TestPhone phone(test::phoneConfig("alice", "wrong"), kamailio.hostPort());
  ASSERT_TRUE(phone.start());
  ASSERT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_NOTREGISTERED)) << kamailio.log();
  // A wrong password gets kamailio's 401 back, and its reason phrase is reported as the details.
  EXPECT_EQ(phone.agent->RegistrationStateErrorCode(0), 401);
  EXPECT_EQ(phone.agent->RegistrationStateErrorDetails(0), "Unauthorized");
  // The retry starts a new build, which may answer a challenge again: two more REGISTERs.
  ASSERT_TRUE(test::waitFor([&] {
    std::vector<std::string> ids = registerCallIds(kamailio.log());
    // Only ids[0] is counted, so the REGISTERs of the retry must use the first Call-ID for this
    // count to reach four.
    return !ids.empty() && registerCSeqs(kamailio.log(), ids[0]).size() >= 4;
  }))
      << kamailio.log();
  EXPECT_TRUE(kamailio.bindings("alice", "example.test").empty());
}

// Names the instances WithQop and WithoutQop after the bool parameter.
INSTANTIATE_TEST_SUITE_P(Qop, KamailioRegistration, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& qop) { return qop.param ? "WithQop" : "WithoutQop"; });

TEST(KamailioRegistration423, AnIntervalTooBriefIsRetriedWithTheMinimum) {
  test::KamailioOptions options;
  options.minExpires = 120;
  KamailioServer kamailio(options);
  ASSERT_TRUE(kamailio.ready()) << kamailio.log();
  UserAgentConfig config = test::phoneConfig("alice", "secret");
  // The 60 asked for is below the minExpires of 120, so the first attempt is refused with 423.
  config.registerInterval = 60;
  TestPhone phone(config, kamailio.hostPort());
  ASSERT_TRUE(phone.start());
  ASSERT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio.log();
  std::vector<std::string> bindings = kamailio.bindings("alice", "example.test");
  ASSERT_EQ(bindings.size(), 1u);
  // The offset of 8 is the length of "expires=", so stoi reads the number that follows it.
  int expires = std::stoi(bindings[0].substr(bindings[0].find("expires=") + 8));
  // Above 100 shows that the retry asked for the minimum rather than the 60 it was configured
  // with.
  EXPECT_GT(expires, 100) << bindings[0];
}

TEST(SippRegistrar, TheDigestIsCheckedByTheRegistrar) {
  struct Case {
    const char* password;
    tRegistrationStates state;
    int code;
  };
  // The right password registers with no error code; the wrong one ends unregistered with the 403
  // that the sipp scenario sends.
  const Case cases[] = {{"secret", REGISTRATIONSTATE_REGISTERED, 0}, {"wrong", REGISTRATIONSTATE_NOTREGISTERED, 403}};
  for (const Case& c : cases) {
    std::uint16_t port = 0;
    // startSipp writes the port it listens on into port, which then becomes the phone's server
    // address.
    auto sipp = test::startSipp({"uas_register_auth.xml", "", 1, 10, {}}, port);
    TestPhone phone(test::phoneConfig("alice", c.password), "127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(phone.start());
    ASSERT_TRUE(phone.notify.waitForAccountState(0, c.state)) << sipp->output();
    EXPECT_EQ(phone.agent->RegistrationStateErrorCode(0), c.code);
    // An exit code of 0 shows that sipp ran its scenario to the end.
    test::SippRun run = test::waitSipp(*sipp, 10s);
    EXPECT_EQ(run.exitCode, 0) << run.output;
  }
}

TEST(SrvFailover, TheAccountRegistersWithTheSecondServerWhenTheFirstIsSilent) {
  test::PortHolder silent("127.0.0.11", 0);
  test::KamailioOptions options;
  options.address = "127.0.0.12";
  KamailioServer second(options);
  ASSERT_TRUE(second.ready()) << second.log();
  // Under the SRV rules the lower priority is tried first: sip1 (priority 10, silent), then sip2
  // (priority 20, kamailio).
  test::DnsmasqServer dnsmasq({
      "--srv-host=_sip._udp.example.test,sip1.example.test," + std::to_string(silent.port()) + ",10,0",
      "--srv-host=_sip._udp.example.test,sip2.example.test," + std::to_string(second.port()) + ",20,0",
      "--host-record=sip1.example.test,127.0.0.11",
      "--host-record=sip2.example.test,127.0.0.12",
  });
  ASSERT_TRUE(dnsmasq.ready()) << dnsmasq.log();
  // The resolver is a shared instance, so it is pointed at dnsmasq here and handed back to the
  // system servers at the end.
  dnsmasq.pointAtMe(DnsResolver::instance());

  UserAgentConfig config = test::phoneConfig("alice", "secret");
  config.dnsSrv = true;
  TestPhone phone(config, "example.test");
  ASSERT_TRUE(phone.start());
  // The 20 s bound leaves time for the requests to the silent server to time out before the phone
  // fails over to the second one.
  EXPECT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED, 1, 20s)) << second.log();
  EXPECT_EQ(second.bindings("alice", "example.test").size(), 1u);
  phone.agent->Shutdown();
  DnsResolver::instance().useSystemServers();
}

}  // namespace
}  // namespace vx
