// A phone run from vxhost across an address change, in a network namespace of the test's own:
// kamailio on the namespace's loopback, the phone on a veth adapter whose address is replaced.
// The control asks for re-initialization (OnNetworkChanged with bReInit true); vxhost does it and
// the phone registers again from its new address.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/media/network/PrivateNetwork.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/support/TempRegistry.hpp"
#include "tests/tools/HostProcess.hpp"
#include "tests/ua/support/KamailioServer.hpp"

namespace {

using std::chrono::seconds;

const std::string kRegsvr = VXREGSVR_PATH;
const std::string kHost = VXHOST_PATH;
const std::string kControl = VXSIPAX_PATH;
constexpr const char* kMac = "02-00-00-00-77-02";  // as the phone shows it
constexpr const char* kLinkMac = "02:00:00:00:77:02";  // as ip takes it
constexpr const char* kFirstAddress = "10.77.0.2";
constexpr const char* kSecondAddress = "10.77.0.3";

bool bound(const std::vector<std::string>& contacts, const std::string& address) {
  return std::any_of(contacts.begin(), contacts.end(),
                     [&](const std::string& c) { return c.find("@" + address + ":") != std::string::npos; });
}

class VxhostNetworkChange : public ::testing::Test {
 protected:
  // The namespace, its veth adapter with the first address, kamailio, and a phone registered
  // from that address; false (with the test failed or skipped) when any of it is missing.
  void SetUp() override {
    VX_NEED_PRIVATE_NETWORK();
    vx::test::ToolRun veth = vx::test::shell(std::string("ip link add vx0 address ") + kLinkMac +
                                             " type veth peer name vx1 && ip link set vx1 up && ip link set vx0 up"
                                             " && ip addr add " + kFirstAddress + "/24 dev vx0");
    ASSERT_EQ(veth.exitCode, 0) << veth.output;
    ASSERT_EQ(vx::test::runTool(kRegsvr + " " + kControl).exitCode, 0);
    kamailio_ = std::make_unique<vx::test::KamailioServer>(vx::test::KamailioOptions{});
    ASSERT_TRUE(kamailio_->ready()) << kamailio_->log();
  }

  std::unique_ptr<vx::test::HostProcess> phone(std::vector<std::string> options) {
    std::vector<std::string> args = {"--service-host", kamailio_->hostPort(),
                                     "--set", "SIP.UserAgentURI=sip:alice@example.test",
                                     "--set", "SIP.RegistrationUser=alice",
                                     "--set", "SIP.RegistrationPassword=secret",
                                     "--set", std::string("Network.AdapterMac=") + kMac,
                                     "--set", "Network.AdapterName=vx0",
                                     "--script", "-"};
    args.insert(args.end(), options.begin(), options.end());
    auto host = std::make_unique<vx::test::HostProcess>(kHost, args);
    host->send("call Initialize 0\nwait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 5\n");
    registered_ = host->waitForOutput("Initialize ok\n", seconds(10));
    registered_ = host->waitForOutput("dwRegistrationState=REGISTRATIONSTATE_REGISTERED)\n", seconds(10), registered_);
    return host;
  }

  // Removes the first address and gives the adapter the second one.
  void replaceAddress() {
    vx::test::ToolRun change = vx::test::shell(std::string("ip addr del ") + kFirstAddress + "/24 dev vx0 && ip addr add " +
                                               kSecondAddress + "/24 dev vx0");
    ASSERT_EQ(change.exitCode, 0) << change.output;
  }

  vx::test::TempRegistry registry_;
  std::unique_ptr<vx::test::KamailioServer> kamailio_;
  std::size_t registered_ = std::string::npos;  // output position after the first registration
};

TEST_F(VxhostNetworkChange, ThePhoneRegistersAgainFromItsNewAddress) {
  auto host = phone({});
  ASSERT_NE(registered_, std::string::npos) << host->output() << kamailio_->log();
  ASSERT_TRUE(bound(kamailio_->bindings("alice", "example.test"), kFirstAddress)) << kamailio_->log();

  replaceAddress();
  std::size_t asked = host->waitForOutput("event OnNetworkChanged(bReInit=True)\n", seconds(5), registered_);
  ASSERT_NE(asked, std::string::npos) << "the control did not ask: " << host->output();
  std::size_t again = host->waitForOutput("reinit: the control asks to be initialized again\nUninitialize ok\n"
                                          "Initialize ok\n", seconds(5), registered_);
  ASSERT_NE(again, std::string::npos) << host->output();
  EXPECT_NE(host->waitForOutput("dwRegistrationState=REGISTRATIONSTATE_REGISTERED)\n", seconds(5), again),
            std::string::npos)
      << host->output() << kamailio_->log();
  EXPECT_TRUE(vx::test::waitFor([&] { return bound(kamailio_->bindings("alice", "example.test"), kSecondAddress); },
                                seconds(5)))
      << "the registrar's location table: " << ::testing::PrintToString(kamailio_->bindings("alice", "example.test"))
      << "\n" << host->output() << kamailio_->log();
  host->closeInput();
  EXPECT_EQ(host->waitForExit(seconds(10)), 0) << host->output();
}

// The cable out, then in: while the adapter has no address the control cannot start; vxhost
// tries again at the next change and the phone registers once the address is back.
TEST_F(VxhostNetworkChange, AFailedInitializationIsTriedAgainAtTheNextChange) {
  auto host = phone({});
  ASSERT_NE(registered_, std::string::npos) << host->output() << kamailio_->log();
  vx::test::ToolRun out = vx::test::shell(std::string("ip addr del ") + kFirstAddress + "/24 dev vx0");
  ASSERT_EQ(out.exitCode, 0) << out.output;
  std::size_t failed = host->waitForOutput("reinit: the control asks to be initialized again\nUninitialize ok\n"
                                           "Initialize failed", seconds(5), registered_);
  ASSERT_NE(failed, std::string::npos) << host->output();
  vx::test::ToolRun in = vx::test::shell(std::string("ip addr add ") + kSecondAddress + "/24 dev vx0");
  ASSERT_EQ(in.exitCode, 0) << in.output;
  std::size_t again = host->waitForOutput("reinit: the control asks to be initialized again\nUninitialize ok\n"
                                          "Initialize ok\n", seconds(5), failed);
  ASSERT_NE(again, std::string::npos) << host->output();
  EXPECT_TRUE(vx::test::waitFor([&] { return bound(kamailio_->bindings("alice", "example.test"), kSecondAddress); },
                                seconds(5)))
      << ::testing::PrintToString(kamailio_->bindings("alice", "example.test")) << "\n" << host->output();
}

TEST_F(VxhostNetworkChange, NoReinitLeavesTheControlAsItIs) {
  auto host = phone({"--no-reinit"});
  ASSERT_NE(registered_, std::string::npos) << host->output() << kamailio_->log();
  replaceAddress();
  std::size_t asked = host->waitForOutput("event OnNetworkChanged(bReInit=True)\n", seconds(5), registered_);
  ASSERT_NE(asked, std::string::npos) << "the control did not ask: " << host->output();
  // Whatever the event set off has run by the time a later command answers.
  host->send("sleep 100\nget Version\n");
  ASSERT_NE(host->waitForOutput("Version = ", seconds(5), asked), std::string::npos) << host->output();
  EXPECT_EQ(host->output().find("reinit:"), std::string::npos) << host->output();
  EXPECT_FALSE(bound(kamailio_->bindings("alice", "example.test"), kSecondAddress)) << kamailio_->log();
  host->closeInput();
  EXPECT_EQ(host->waitForExit(seconds(10)), 0) << host->output();
}

}  // namespace
