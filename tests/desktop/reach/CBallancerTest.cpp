/*
 * Checks CBallancer's reachability probing on a fake loop and a fake HTTP client. start sends one
 * probe at once, and each answer, delivered through the loop, decides availability and the delay
 * to the next probe on kProbeTimer. Only a 200 makes the server available. After a success the
 * next probe is 60 s away; the first failure after it is probed again at once, and later failures
 * every 10 s. The tests also cover the proxy-refusal callback, proxy credentials and stop.
 */
#include "desktop/core/reach/CBallancer.hpp"

#include <gtest/gtest.h>

#include "desktop/core/reach/ReachDefaults.hpp"
#include "tests/desktop/support/FakeBackends.hpp"
#include "tests/desktop/support/FakeHttpClient.hpp"
#include "tests/desktop/support/FakeUiLoop.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx::desktop {
namespace {

using namespace std::chrono_literals;

class CBallancerTest : public ::testing::Test {
 protected:
  CBallancerTest() : http_(loop_) {}

  // Builds a new CBallancer on each call. Its callback counts proxy refusals, and start() sends
  // the first probe before returning.
  CBallancer& start() {
    servers_ = std::make_unique<CBallancer>(loop_, http_, properties_,
                                                 ServiceAddress{"svc.test:8443", "https://svc.test:8443"},
                                                 [this] { ++proxyRefusals_; });
    servers_->start();
    return *servers_;
  }
  // Answers the probe under way and lets its answer arrive.
  void answer(long status) {
    // Exactly one probe must be under way, and the answer only takes effect once the posted work
    // has run.
    ASSERT_EQ(http_.pending(), 1u);
    http_.answer(status);
    loop_.runPosted();
  }
  void drop() {
    ASSERT_EQ(http_.pending(), 1u);
    http_.fail();
    loop_.runPosted();
  }

  // Members are built in order, so the registry, loop, HTTP client and keyring exist before the
  // properties and servers that use them.
  vx::test::TempRegistry registry_;
  test::FakeUiLoop loop_;
  test::FakeHttpClient http_;
  test::FakeSecretStore keyring_;
  Properties properties_{&keyring_};
  std::unique_ptr<CBallancer> servers_;
  int proxyRefusals_ = 0;
};

TEST_F(CBallancerTest, ProbesTheServiceResourceAtOnce) {
  start();
  ASSERT_EQ(http_.pending(), 1u);
  EXPECT_EQ(http_.front().url, "https://svc.test:8443/Communicator/communicator.mxml.swf");
  EXPECT_EQ(http_.front().userAgent, "Vocarix Desktop");
  EXPECT_EQ(http_.front().headers, std::vector<std::string>{"Accept: */*"});
  EXPECT_TRUE(http_.front().proxyUser.empty());
  EXPECT_GT(http_.front().totalTimeout, 0ms);
  // The probe's timeout must end before the retry after a failure comes due.
  EXPECT_LT(http_.front().totalTimeout, kProbeIntervalAfterFailure);
}

TEST_F(CBallancerTest, UnavailableUntilTheFirstSuccessWhateverHappens) {
  CBallancer& servers = start();
  EXPECT_FALSE(servers.isServerAvailable());
  // Any status but 200, proxy refusal included, leaves the server unavailable and sets the timer
  // to 10 s.
  for (long status : {404L, 500L, 407L, 301L}) {
    answer(status);
    EXPECT_FALSE(servers.isServerAvailable()) << status;
    EXPECT_EQ(loop_.timeToTimer(kProbeTimer), 10s);
    loop_.advance(10s);
  }
  // A dropped request counts as a failure too.
  drop();
  EXPECT_FALSE(servers.isServerAvailable());
  loop_.advance(10s);
  answer(200);
  EXPECT_TRUE(servers.isServerAvailable());
}

// 60 s while it answers; the first failure after a success is probed again at once, and a second
// failure waits 10 s.
TEST_F(CBallancerTest, ScheduleFollowsTheAnswers) {
  CBallancer& servers = start();
  answer(200);
  EXPECT_EQ(loop_.timeToTimer(kProbeTimer), 60s);
  // At 59.999 s no probe is out; the last millisecond sends it.
  loop_.advance(59999ms);
  EXPECT_EQ(http_.pending(), 0u);
  loop_.advance(1ms);
  answer(200);
  loop_.advance(60s);
  answer(404);
  EXPECT_FALSE(servers.isServerAvailable());
  EXPECT_EQ(http_.pending(), 1u) << "the failure after a success is probed again at once";
  EXPECT_EQ(loop_.timeToTimer(kProbeTimer), 10s);
  drop();
  EXPECT_EQ(http_.pending(), 0u) << "a second failure is not probed again at once";
  EXPECT_EQ(loop_.timeToTimer(kProbeTimer), 10s);
  loop_.advance(10s);
  drop();
  EXPECT_EQ(http_.pending(), 0u);
  loop_.advance(10s);
  answer(200);
  EXPECT_TRUE(servers.isServerAvailable());
  EXPECT_EQ(loop_.timeToTimer(kProbeTimer), 60s);
}

TEST_F(CBallancerTest, ProxyRefusalIsReportedOncePerRun) {
  start();
  for (int probe = 0; probe < 4; ++probe) {
    answer(407);
    loop_.advance(10s);
  }
  // Four 407 answers call the refusal callback only once.
  EXPECT_EQ(proxyRefusals_, 1);
}

TEST_F(CBallancerTest, StoredProxyCredentialsGoOnlyToTheProxy) {
  ASSERT_TRUE(properties_.writeCredential("ProxyUsername", "proxy-user"));
  ASSERT_TRUE(properties_.writeCredential("ProxyPassword", "proxy-pass"));
  start();
  EXPECT_TRUE(http_.front().proxyUser.empty()) << "only when the user asked for them";
  answer(404);
  // The stored credentials are sent only once UseProxyCredentials is 1, and the setting is read
  // again for each probe.
  ASSERT_TRUE(properties_.writeInt("UseProxyCredentials", 1));
  loop_.advance(10s);
  ASSERT_EQ(http_.pending(), 1u);
  EXPECT_EQ(http_.front().proxyUser, "proxy-user");
  EXPECT_EQ(http_.front().proxyPassword, "proxy-pass");
  // The URL stays the same; the credentials travel only as proxy fields.
  EXPECT_EQ(http_.front().url.find("proxy"), std::string::npos);
}

TEST_F(CBallancerTest, AnAnswerAfterStopIsDropped) {
  CBallancer& servers = start();
  servers.stop();
  EXPECT_FALSE(loop_.timerRunning(kProbeTimer));
  // http_.answer is called directly: the request sent before stop still gets an answer, which must
  // change nothing and must not rearm the timer.
  http_.answer(200);
  loop_.runPosted();
  EXPECT_FALSE(servers.isServerAvailable());
  EXPECT_FALSE(loop_.timerRunning(kProbeTimer));
}

}  // namespace
}  // namespace vx::desktop
