#include "runtime/thread/VXThreadManager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/thread/VXEvent.hpp"
#include "runtime/thread/VXTimeOut.hpp"
#include "tests/runtime/thread/AssertCounter.hpp"
#include "tests/runtime/thread/WaitFor.hpp"

namespace vx {
namespace {

struct Gate {
  VXEvent* release = VXEventManager::Instance().Get(true, false);
  std::atomic<int> entered{0};
  std::atomic<int> ran{0};
  ~Gate() { release->Free(); }
};

void waitAtGate(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  ++gate->entered;
  gate->release->Wait(INFINITE);
  ++gate->ran;
}

class VXThreadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { VXThreadManager::Instance().DestroyAll(); }
  void TearDown() override { VXThreadManager::Instance().DestroyAll(); }
  VXThreadManager& pool_ = VXThreadManager::Instance();
};

TEST_F(VXThreadManagerTest, ThreadsAreCreatedOnDemandAndThenReused) {
  Gate gate;
  pool_.Run(waitAtGate, &gate);
  pool_.Run(waitAtGate, &gate);
  EXPECT_EQ(pool_.ThreadCount(), 2u) << "two tasks at once need two threads";
  gate.release->Set();
  ASSERT_TRUE(test::waitFor([&] { return pool_.IdleCount() == 2; }));
  EXPECT_EQ(gate.ran, 2);

  pool_.Run(waitAtGate, &gate);
  pool_.Run(waitAtGate, &gate);
  ASSERT_TRUE(test::waitFor([&] { return gate.ran == 4; }));
  EXPECT_EQ(pool_.ThreadCount(), 2u) << "idle threads were not reused";
}

// Tasks that block (callbacks waiting for the user agent's lock) must not grow the pool without
// end: at the bound, tasks wait for a thread, and all of them run once the blocked ones return.
TEST_F(VXThreadManagerTest, ThePoolStopsGrowingAtItsBoundAndTheRestWait) {
  constexpr std::size_t kTasks = VXThreadManager::kMaxThreads + 20;
  Gate gate;
  for (std::size_t i = 0; i < kTasks; ++i) pool_.Run(waitAtGate, &gate);
  EXPECT_EQ(pool_.ThreadCount(), VXThreadManager::kMaxThreads);  // Run makes the threads it wakes
  EXPECT_TRUE(test::waitFor([&] { return gate.entered == static_cast<int>(VXThreadManager::kMaxThreads); }));
  gate.release->Set();
  ASSERT_TRUE(test::waitFor([&] { return gate.ran == static_cast<int>(kTasks); }));
  ASSERT_TRUE(test::waitFor([&] { return pool_.IdleCount() == pool_.ThreadCount(); }));
  EXPECT_EQ(pool_.ThreadCount(), VXThreadManager::kMaxThreads);
}

TEST_F(VXThreadManagerTest, EveryTaskRunsExactlyOnceUnderLoad) {
  constexpr int kTasks = 2000;
  std::atomic<int> runs{0};
  for (int i = 0; i < kTasks; ++i) {
    pool_.Run([](void* counter) { ++*static_cast<std::atomic<int>*>(counter); }, &runs);
  }
  ASSERT_TRUE(test::waitFor([&] { return runs == kTasks; }));
  ASSERT_TRUE(test::waitFor([&] { return pool_.IdleCount() == pool_.ThreadCount(); }));
  EXPECT_EQ(runs, kTasks);
}

TEST_F(VXThreadManagerTest, DestroyAllWaitsForRunningTasks) {
  Gate gate;
  pool_.Run(waitAtGate, &gate);
  ASSERT_TRUE(test::waitFor([&] { return gate.entered == 1; }));
  std::thread opener([&] {
    // DestroyAll takes the threads out of the pool before it waits for them.
    EXPECT_TRUE(test::waitFor([&] { return pool_.ThreadCount() == 0; }));
    gate.release->Set();
  });
  pool_.DestroyAll();
  EXPECT_EQ(gate.ran, 1);
  EXPECT_EQ(pool_.ThreadCount(), 0u);
  opener.join();
}

// The last control's Destroy ends the pool while engine time-outs keep falling due: no task may
// be lost, run twice, or leave a woken thread without one.
TEST_F(VXThreadManagerTest, DestroyAllWhileTimeOutsFireLosesNoCallback) {
  test::AssertCounter asserts;
  constexpr int kArmers = 3;
  std::atomic<bool> stop{false};
  std::atomic<long> started{0};
  std::atomic<long> fired{0};
  std::vector<std::thread> armers;
  for (int a = 0; a < kArmers; ++a) {
    armers.emplace_back([&] {
      std::vector<std::unique_ptr<VXTimeOut>> timeOuts;
      for (int i = 0; i < 16; ++i) timeOuts.push_back(std::make_unique<VXTimeOut>());
      for (unsigned i = 0; !stop; ++i) {
        auto& timeOut = timeOuts[i % timeOuts.size()];
        if (timeOut->IsArmed()) continue;
        ++started;
        timeOut->Start(i % 3, [](void* counter, VXTimeOut*) { ++*static_cast<std::atomic<long>*>(counter); }, &fired);
      }
      for (auto& timeOut : timeOuts) {
        if (timeOut->Cancel()) --started;
      }
    });
  }
  // Until enough callbacks fell due across the shutdowns; the deadline only bounds a stuck run.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fired < 1500 && std::chrono::steady_clock::now() < deadline) pool_.DestroyAll();
  stop = true;
  for (auto& armer : armers) armer.join();
  EXPECT_TRUE(test::waitFor([&] { return fired == started; })) << fired << " of " << started << " fired";
  EXPECT_EQ(asserts.raised(), 0);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST_F(VXThreadManagerTest, DestroyAllFromAPoolThreadIsRefused) {
  test::AssertCounter asserts;
  std::atomic<bool> returned{false};
  struct Context {
    std::atomic<bool>* returned;
  } context{&returned};
  pool_.Run([](void* data) {
    VXThreadManager::Instance().DestroyAll();
    *static_cast<Context*>(data)->returned = true;
  }, &context);
  ASSERT_TRUE(test::waitFor([&] { return returned.load(); }));
  EXPECT_EQ(asserts.raised(), 1);
  ASSERT_TRUE(test::waitFor([&] { return pool_.IdleCount() == 1; })) << "the pool thread did not survive";
}

}  // namespace
}  // namespace vx
