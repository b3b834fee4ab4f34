// The control hears of address changes and of sleep and wake through the process-wide monitors,
// and passes on to its host what needs it: OnNetworkChanged, with bReInit true where the host
// should initialize it again.
#include <gtest/gtest.h>

#include "media/network/CVXNetworkAdapter.hpp"
#include "media/power/CVXPowerManagement.hpp"
#include "tests/control/ax/ControlFixture.hpp"

namespace vx::test {
namespace {

constexpr DISPID kOnNetworkChanged = 0x1e;

class ControlMonitorsTest : public ControlTest {
 protected:
  // The bReInit values of the OnNetworkChanged events seen once `count` have arrived.
  std::vector<bool> networkChanges(std::size_t count) {
    auto seen = [&] {
      std::vector<bool> flags;
      for (const SeenEvent& e : sink_->events) {
        bool flag = false;
        if (e.dispid == kOnNetworkChanged && SUCCEEDED(e.args.at(0).toBool(&flag))) flags.push_back(flag);
      }
      return flags;
    };
    while (seen().size() < count && PumpMessage(10000)) {
    }
    return seen();
  }
};

TEST_F(ControlMonitorsTest, SleepAndWakeReachTheHostAndWakeAsksForInitialization) {
  ASSERT_TRUE(CVXPowerManagement::InjectPowerEvent(power::kSuspend, 0)) << "the control started no power monitor";
  ASSERT_TRUE(CVXPowerManagement::InjectPowerEvent(power::kResumeSuspend, 0));
  EXPECT_EQ(networkChanges(2), (std::vector<bool>{false, true}));
}

TEST_F(ControlMonitorsTest, AnAddressChangeTheEngineCannotRideOutAsksForInitialization) {
  // Not initialized: the host is asked at once. Initialized: the user agent is asked first (the
  // fake one cannot go on as it is).
  ASSERT_TRUE(CVXNetworkAdapter::SimulateAddressChange()) << "the control started no address monitor";
  EXPECT_EQ(networkChanges(1), std::vector<bool>{true});
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  ASSERT_TRUE(CVXNetworkAdapter::SimulateAddressChange());
  EXPECT_EQ(networkChanges(2), (std::vector<bool>{true, true}));
}

TEST_F(ControlMonitorsTest, TheMonitorsStopWithTheLastControl) {
  ASSERT_EQ(invoke("Destroy", DISPATCH_METHOD), S_OK);
  EXPECT_FALSE(CVXPowerManagement::InjectPowerEvent(power::kResumeSuspend, 0));
  EXPECT_FALSE(CVXNetworkAdapter::SimulateAddressChange());
}

}  // namespace
}  // namespace vx::test
