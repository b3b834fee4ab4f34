// A phone set up and registered from one command line, against kamailio on the loopback network.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/RunTool.hpp"
#include "tests/support/TempRegistry.hpp"
#include "tests/ua/support/KamailioServer.hpp"

namespace {

// The output without the milliseconds each event line starts with.
std::string withoutStamps(const std::string& output) {
  return std::regex_replace(output, std::regex("(^|\n) *[0-9]+ ms event "), "$1event ");
}

const std::string kRegsvr = VXREGSVR_PATH;
const std::string kHost = VXHOST_PATH;
const std::string kControl = VXSIPAX_PATH;

TEST(VxhostRegistration, OneCommandLineRegistersThePhone) {
  vx::test::TempRegistry registry;
  ASSERT_EQ(vx::test::runTool(kRegsvr + " " + kControl).exitCode, 0);
  vx::test::KamailioServer kamailio({});
  ASSERT_TRUE(kamailio.ready()) << kamailio.log();
  const std::string setUp = " --set SIP.UserAgentURI=sip:alice@example.test --set SIP.RegistrationUser=alice"
                            " --set SIP.RegistrationPassword=secret --set Network.AdapterAddress=127.0.0.2"
                            " -e 'call Initialize 0'"
                            " -e 'wait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 5'"
                            " -e 'get RegistrationStateErrorDetails 1' -e 'call Uninitialize'";
  // The service host from the environment, and from the option that sets it.
  const std::string commands[] = {"VX_SERVICE_HOST=" + kamailio.hostPort() + " " + kHost + setUp,
                                  kHost + " --service-host " + kamailio.hostPort() + setUp};
  for (const std::string& command : commands) {
    vx::test::ToolRun r = vx::test::runTool(command);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output << kamailio.log();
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
