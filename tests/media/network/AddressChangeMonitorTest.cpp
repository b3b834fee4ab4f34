#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/network/CVXNetworkAdapter.hpp"
#include "tests/media/network/PrivateNetwork.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/support/ThreadState.hpp"

namespace vx {
namespace {

using test::waitFor;

// Bytes the kernel holds unread for the monitor's socket (the one on the link and IPv4 address
// groups) in the calling thread's network namespace; -1 when there is no such socket.
long monitorQueuedBytes() {
  std::ifstream table("/proc/thread-self/net/netlink");
  std::string line;
  std::getline(table, line);  // heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string socket, groups;
    int protocol = -1;
    long pid = 0, queued = 0;
    fields >> socket >> protocol >> pid >> groups >> queued;
    if (protocol == 0 && groups == "00000011") return queued;
  }
  return -1;
}

// What a registered function saw; it may hold the monitor thread in its call until let go.
struct Probe {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;        // guarded by mutex, as are the fields below
  bool inside = false;
  bool holdFirst = false;
  bool released = false;
  int finished = 0;
  std::vector<long> queuedAtCall;
  std::function<void()> action;  // run in each call, set before registering

  void called() {
    std::unique_lock lock(mutex);
    ++calls;
    queuedAtCall.push_back(monitorQueuedBytes());
    inside = true;
    changed.notify_all();
    if (holdFirst && calls == 1) changed.wait(lock, [&] { return released; });
    std::function<void()> work = action;
    lock.unlock();
    if (work) work();
    lock.lock();
    inside = false;
    ++finished;
    changed.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  int callCount() {
    std::lock_guard lock(mutex);
    return calls;
  }
  int finishedCount() {
    std::lock_guard lock(mutex);
    return finished;
  }
  bool isInside() {
    std::lock_guard lock(mutex);
    return inside;
  }
};

// The registry keys on the function, so each probe slot has a function of its own.
template <int N>
void probeCallback(void* probe) {
  static_cast<Probe*>(probe)->called();
}

class AddressChangeMonitorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CVXNetworkAdapter::UnregisterAddressChange(probeCallback<1>);
    CVXNetworkAdapter::UnregisterAddressChange(probeCallback<2>);
    CVXNetworkAdapter::UnregisterAddressChange(probeCallback<3>);
  }
  Probe first_, second_, third_;
};

TEST_F(AddressChangeMonitorTest, RegistrationHandles) {
  std::uintptr_t handle = CVXNetworkAdapter::RegisterAddressChange(probeCallback<1>, &first_);
  EXPECT_EQ(handle, reinterpret_cast<std::uintptr_t>(&probeCallback<1>));
  EXPECT_EQ(CVXNetworkAdapter::RegisterAddressChange(probeCallback<1>, &second_), 0u) << "already registered";
  EXPECT_EQ(CVXNetworkAdapter::RegisterAddressChange(nullptr, &second_), 0u);
  CVXNetworkAdapter::UnregisterAddressChange(probeCallback<2>);  // never registered: nothing happens

  ASSERT_TRUE(CVXNetworkAdapter::SimulateAddressChange());
  ASSERT_TRUE(waitFor([&] { return first_.finishedCount() == 1; }));
  EXPECT_EQ(second_.callCount(), 0) << "the second registration did not replace the user data";

  CVXNetworkAdapter::UnregisterAddressChange(probeCallback<1>);
  EXPECT_FALSE(CVXNetworkAdapter::SimulateAddressChange()) << "the last one gone stops the monitor";
}

TEST_F(AddressChangeMonitorTest, CallbackMayRegisterAndUnregisterFromItsCall) {
  // Calls made under the registry's lock would deadlock here.
  first_.action = [this] {
    CVXNetworkAdapter::RegisterAddressChange(probeCallback<2>, &second_);
    CVXNetworkAdapter::UnregisterAddressChange(probeCallback<3>);
  };
  ASSERT_NE(CVXNetworkAdapter::RegisterAddressChange(probeCallback<1>, &first_), 0u);
  ASSERT_NE(CVXNetworkAdapter::RegisterAddressChange(probeCallback<3>, &third_), 0u);
  ASSERT_TRUE(CVXNetworkAdapter::SimulateAddressChange());
  ASSERT_TRUE(waitFor([&] { return first_.finishedCount() == 1; })) << "the callback's registry calls never returned";
  // The walk meets the new callback or not, depending on where it sorts; the next one does.
  int thirdCalls = third_.callCount();
  int secondCalls = second_.finishedCount();

  ASSERT_TRUE(CVXNetworkAdapter::SimulateAddressChange());
  ASSERT_TRUE(waitFor([&] { return first_.finishedCount() == 2 && second_.finishedCount() == secondCalls + 1; }));
  EXPECT_EQ(third_.callCount(), thirdCalls) << "an unregistered callback is not called again";
}

TEST_F(AddressChangeMonitorTest, CallbackMayUnregisterItselfAsTheLast) {
  first_.action = [] { CVXNetworkAdapter::UnregisterAddressChange(probeCallback<1>); };
  ASSERT_NE(CVXNetworkAdapter::RegisterAddressChange(probeCallback<1>, &first_), 0u);
  ASSERT_TRUE(CVXNetworkAdapter::SimulateAddressChange());
  ASSERT_TRUE(waitFor([&] { return first_.finishedCount() == 1; }));
  EXPECT_FALSE(CVXNetworkAdapter::SimulateAddressChange());
  // The next registration starts a new monitor (and joins the old thread).
  ASSERT_NE(CVXNetworkAdapter::RegisterAddressChange(probeCallback<2>, &second_), 0u);
  ASSERT_TRUE(CVXNetworkAdapter::SimulateAddressChange());
  ASSERT_TRUE(waitFor([&] { return second_.finishedCount() == 1; }));
}

TEST_F(AddressChangeMonitorTest, UnregisterReturnsOnlyAfterTheCallInProgress) {
  first_.holdFirst = true;
  ASSERT_NE(CVXNetworkAdapter::RegisterAddressChange(probeCallback<1>, &first_), 0u);
  ASSERT_NE(CVXNetworkAdapter::RegisterAddressChange(probeCallback<2>, &second_), 0u);
  ASSERT_TRUE(CVXNetworkAdapter::SimulateAddressChange());
  ASSERT_TRUE(waitFor([&] { return first_.isInside(); }));

  std::atomic<pid_t> unregisterTid{0};
  std::atomic<bool> done{false};
  std::atomic<int> finishedWhenReturned{-1};
  std::thread unregistering([&] {
    unregisterTid = test::currentTid();
    CVXNetworkAdapter::UnregisterAddressChange(probeCallback<1>);
    finishedWhenReturned = first_.finishedCount();
    done = true;
  });
  // Let the call go once Unregister has returned or sleeps waiting for it.
  EXPECT_TRUE(waitFor([&] { return done || test::threadSleeping(unregisterTid); }));
  first_.release();
  unregistering.join();
  EXPECT_EQ(finishedWhenReturned, 1) << "Unregister returned while its callback still ran";
}

TEST_F(AddressChangeMonitorTest, RegistrationsRaceWithTheMonitorsWalk) {
  ASSERT_NE(CVXNetworkAdapter::RegisterAddressChange(probeCallback<1>, &first_), 0u);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      CVXNetworkAdapter::RegisterAddressChange(probeCallback<2>, &second_);
      CVXNetworkAdapter::RegisterAddressChange(probeCallback<3>, &third_);
      CVXNetworkAdapter::UnregisterAddressChange(probeCallback<2>);
      CVXNetworkAdapter::UnregisterAddressChange(probeCallback<3>);
    }
  });
  for (int round = 1; round <= 50; ++round) {
    ASSERT_TRUE(CVXNetworkAdapter::SimulateAddressChange());
    ASSERT_TRUE(waitFor([&] { return first_.finishedCount() >= round; }));
  }
  stop = true;
  churn.join();
}

// The tests below change addresses in a network namespace of their own.
class AddressChangeNamespaceTest : public AddressChangeMonitorTest {
 protected:
  void SetUp() override { VX_NEED_PRIVATE_NETWORK(); }
  void run(const std::string& command) {
    test::ToolRun result = test::shell(command);
    ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.output;
  }
};

TEST_F(AddressChangeNamespaceTest, AddingAndRemovingAddressesCallsOncePerBurst) {
  run("ip link add vxa type veth peer name vxb && ip link set vxa up && ip link set vxb up");
  // Carrier comes up a moment later on both ends, with notifications of its own: let them pass
  // before listening.
  for (const char* link : {"vxa", "vxb"}) {
    ASSERT_TRUE(waitFor([&] {
      return test::shell(std::string("ip -o link show ") + link).output.find("LOWER_UP") != std::string::npos;
    })) << link;
  }

  first_.holdFirst = true;
  ASSERT_NE(CVXNetworkAdapter::RegisterAddressChange(probeCallback<1>, &first_), 0u);
  run("ip addr add 10.1.0.1/24 dev vxa");
  ASSERT_TRUE(waitFor([&] { return first_.isInside(); })) << "no call for an added address";

  // While the first call holds the monitor, a burst of changes queues up on its socket.
  std::string batch = "/tmp/vx-burst-" + std::to_string(::getpid());
  std::ofstream(batch) << "addr add 10.2.0.1/24 dev vxa\naddr add 10.3.0.1/24 dev vxa\n"
                          "addr del 10.1.0.1/24 dev vxa\nlink set vxa mtu 1400\n";
  run("ip -batch " + batch);
  ::unlink(batch.c_str());
  first_.release();

  ASSERT_TRUE(waitFor([&] { return first_.finishedCount() >= 2; })) << "no call for the burst";
  CVXNetworkAdapter::UnregisterAddressChange(probeCallback<1>);
  std::lock_guard lock(first_.mutex);
  EXPECT_EQ(first_.calls, 2) << "one call per burst";
  ASSERT_EQ(first_.queuedAtCall.size(), 2u);
  EXPECT_EQ(first_.queuedAtCall[0], 0);
  EXPECT_EQ(first_.queuedAtCall[1], 0) << "the call came before the whole burst was read";
}

}  // namespace
}  // namespace vx
