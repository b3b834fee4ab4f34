// A phone set up and registered from one command line, against kamailio on the loopback network.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/RunTool.hpp"
#include "tests/support/TempRegistry.hpp"
#include "tests/tools/HostProcess.hpp"
#include "tests/ua/support/KamailioServer.hpp"

namespace {

// The output without the milliseconds each event line starts with.
std::string withoutStamps(const std::string& output) {
  // "(^|\n)" matches the start of the output or a newline, and "$1" puts that newline back; for
  // example "\n  12 ms event OnX(...)" becomes "\nevent OnX(...)". Lines that are not events keep
  // their text.
  return std::regex_replace(output, std::regex("(^|\n) *[0-9]+ ms event "), "$1event ");
}

const std::string kRegsvr = VXREGSVR_PATH;
const std::string kHost = VXHOST_PATH;
const std::string kControl = VXSIPAX_PATH;

TEST(VxhostRegistration, OneCommandLineRegistersThePhone) {
  // The temporary registry must exist before the control is registered, so that the registration
  // goes into it.
  vx::test::TempRegistry registry;
  ASSERT_EQ(vx::test::runTool(kRegsvr + " " + kControl).exitCode, 0);
  vx::test::KamailioServer kamailio({});
  ASSERT_TRUE(kamailio.ready()) << kamailio.log();
  // The leading space lets setUp be appended straight after the host path in both commands.
  const std::string setUp = " --set SIP.UserAgentURI=sip:alice@example.test --set SIP.RegistrationUser=alice"
                            " --set SIP.RegistrationPassword=secret --set Network.AdapterAddress=127.0.0.2"
                            " -e 'call Initialize 0'"
                            " -e 'wait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 5'"
                            " -e 'get RegistrationStateErrorDetails 1' -e 'call Uninitialize'";
  // The service host from the environment, and from the option that sets it.
  const std::string commands[] = {"VX_SERVICE_HOST=" + kamailio.hostPort() + " " + kHost + setUp,
                                  kHost + " --service-host " + kamailio.hostPort() + setUp};
  // The same script runs twice against one kamailio: the second run can register only if the first
  // one's Uninitialize removed its binding.
  for (const std::string& command : commands) {
    vx::test::ToolRun r = vx::test::runTool(command);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output << kamailio.log();
    // SetConfiguration ok comes before Initialize, from the --set options. Each registration state
    // arrives twice, the per-account event before the general one.
    EXPECT_EQ(withoutStamps(r.output),
              "SetConfiguration ok\nInitialize ok\n"
              "event OnRegistrationStateByAccountChanged(_AccountNo=0, dwRegistrationState=REGISTRATIONSTATE_REGISTERING)\n"
              "event OnRegistrationStateChanged(dwRegistrationState=REGISTRATIONSTATE_REGISTERING)\n"
              "event OnRegistrationStateByAccountChanged(_AccountNo=0, dwRegistrationState=REGISTRATIONSTATE_REGISTERED)\n"
              "event OnRegistrationStateChanged(dwRegistrationState=REGISTRATIONSTATE_REGISTERED)\n"
              "RegistrationStateErrorDetails = Account disabled\nUninitialize ok\n");
    // Uninitialize unregistered the phone.
    EXPECT_TRUE(kamailio.bindings("alice", "example.test").empty()) << kamailio.log();
  }
}

}  // namespace

namespace {

using std::chrono::seconds;

// A phone of ours registered with kamailio, as the script tests below start it.
class VxhostScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vx::test::runTool(kRegsvr + " " + kControl).exitCode, 0);
    // kamailio_ is a member, so it has already started by the time SetUp checks that it is ready.
    ASSERT_TRUE(kamailio_.ready()) << kamailio_.log();
  }
  // Only the password varies, so one test can register and another can be refused.
  std::string phone(const std::string& password) const {
    return kHost + " --service-host " + kamailio_.hostPort() +
           " --set SIP.UserAgentURI=sip:alice@example.test --set SIP.RegistrationUser=alice"
           " --set SIP.RegistrationPassword=" + password + " --set Network.AdapterAddress=127.0.0.2";
  }
  vx::test::TempRegistry registry_;
  vx::test::KamailioServer kamailio_{{}};
};

// The registering events come before the registered ones: a wait for REGISTERED does not take
// them away from a later wait, and `as` keeps an event for later commands.
TEST_F(VxhostScript, AWaitStillFindsAnEventThatCameBeforeAnEarlierWaitsMatch) {
  // The first wait takes the REGISTERED event. The next two use a timeout of 0 and still find
  // REGISTERING events that arrived before it. "as first" keeps the per-account event, so
  // "$first._AccountNo" supplies its account number to the get. The last wait can find no second
  // REGISTERED event and times out after 0.2 s.
  vx::test::ToolRun r = vx::test::runTool(
      phone("secret") + " -e 'call Initialize 0'" +
      " -e 'wait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 5'"
      " -e 'wait OnRegistrationStateByAccountChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERING 0 as first'"
      " -e 'wait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERING 0'"
      " -e 'expect get RegistrationStateByAccount $first._AccountNo = REGISTRATIONSTATE_REGISTERED'"
      " -e 'wait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 0.2'");
  // Exit 2 comes from the final timed-out wait; every command before it succeeded.
  EXPECT_EQ(r.exitCode, 2) << r.output << kamailio_.log();
  // The expect names REGISTRATIONSTATE_REGISTERED but prints the number it read, 2.
  EXPECT_TRUE(withoutStamps(r.output).ends_with(
      "RegistrationStateByAccount = 2\nwait OnRegistrationStateChanged: timed out after 0.2 s\n"))
      << "a taken event is not found twice: " << r.output;
}

TEST_F(VxhostScript, UnlessFailsAsSoonAsTheRefusedEventComes) {
  auto start = std::chrono::steady_clock::now();
  vx::test::ToolRun r = vx::test::runTool(
      phone("wrong") + " -e 'call Initialize 0'" +
      " -e 'wait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 60"
      " unless dwRegistrationState=REGISTRATIONSTATE_NOTREGISTERED'");
  EXPECT_EQ(r.exitCode, 1) << r.output << kamailio_.log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(20)) << r.output;
  EXPECT_TRUE(r.output.ends_with("wait OnRegistrationStateChanged: OnRegistrationStateChanged(dwRegistrationState="
                                 "REGISTRATIONSTATE_NOTREGISTERED) came instead\n"))
      << r.output;
}

// A caller's display name with a comma and parentheses: the event line still reads as four values.
TEST_F(VxhostScript, ACallersNameWithACommaPrintsUnambiguously) {
  std::vector<std::string> args = {"--service-host", kamailio_.hostPort(), "--set", "SIP.UserAgentURI=sip:alice@example.test",
                                   "--set", "SIP.RegistrationUser=alice", "--set", "SIP.RegistrationPassword=secret",
                                   "--set", "Network.AdapterAddress=127.0.0.2", "--script", "-"};
  vx::test::HostProcess host(kHost, args);
  host.send("call Initialize 0\nwait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 5\n");
  ASSERT_NE(host.waitForOutput("dwRegistrationState=REGISTRATIONSTATE_REGISTERED)\n", seconds(10)), std::string::npos)
      << host.output() << kamailio_.log();
  std::vector<std::string> contacts = kamailio_.bindings("alice", "example.test");
  ASSERT_EQ(contacts.size(), 1u) << kamailio_.log();
  std::smatch port;
  // The phone's port is taken from its one contact binding, because the INVITE is sent straight to
  // the phone rather than through kamailio.
  ASSERT_TRUE(std::regex_search(contacts[0], port, std::regex("@127\\.0\\.0\\.2:([0-9]+)"))) << contacts[0];

  vx::test::RawSipPeer caller("127.0.0.3", nullptr);
  // The From display name holds a comma and parentheses, the characters that QuoteValue must quote
  // so that the event's four values stay apart.
  std::string invite = "INVITE sip:alice@127.0.0.2:" + port[1].str() + " SIP/2.0\r\nVia: SIP/2.0/UDP " +
                       caller.address() + ";branch=z9hG4bKcomma\r\nFrom: \"Doe, John (desk)\" <sip:john@127.0.0.3>;tag=c1"
                       "\r\nTo: <sip:alice@example.test>\r\nCall-ID: comma@127.0.0.3\r\nCSeq: 1 INVITE\r\nContact: <sip:john@" +
                       caller.address() + ">\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
  caller.sendTo("127.0.0.2", static_cast<std::uint16_t>(std::stoi(port[1].str())), invite);
  // "as caller" keeps the OnCallerId event so that "$caller.LineNo" passes its line number to the
  // get; the expect prints the number read, 1, for CALLSTATE_OFFERING.
  host.send("wait OnCallerId 5 as caller\nexpect get CallState $caller.LineNo = CALLSTATE_OFFERING\n");
  ASSERT_NE(host.waitForOutput("CallState = 1\n", seconds(10)), std::string::npos) << host.output();
  // szName is quoted because of its comma and parentheses; szAddress and szIP have neither and
  // stay bare.
  EXPECT_NE(host.output().find(" ms event OnCallerId(LineNo=0, szName=\"Doe, John (desk)\", szAddress=sip:john@127.0.0.3,"
                               " szIP=127.0.0.3)\n"),
            std::string::npos)
      << host.output();
  // Closing standard input ends the script, and the host exits 0 because every command succeeded.
  host.closeInput();
  EXPECT_EQ(host.waitForExit(seconds(10)), 0) << host.output();
}

}  // namespace
