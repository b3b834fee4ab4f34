#include "runtime/thread/VXTimeOut.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/thread/VXEvent.hpp"
#include "runtime/thread/VXThreadManager.hpp"
#include "tests/runtime/thread/AssertCounter.hpp"
#include "tests/runtime/thread/WaitFor.hpp"

namespace vx {
namespace {

constexpr DWORD kLongDelay = 60000;

struct Probe {
  std::atomic<int> calls{0};
  VXEvent* fired = VXEventManager::Instance().Get(true, false);
  ~Probe() { fired->Free(); }
};

void countCall(void* data, VXTimeOut*) {
  auto* probe = static_cast<Probe*>(data);
  ++probe->calls;
  probe->fired->Set();
}

TEST(VXTimeOutTest, FiresOnceAfterItsDelay) {
  Probe probe;
  VXTimeOut timeOut;
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(timeOut.Start(20, countCall, &probe));
  EXPECT_TRUE(timeOut.IsArmed());
  ASSERT_EQ(probe.fired->Wait(10000), WAIT_OBJECT_0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(20));
  EXPECT_FALSE(timeOut.IsArmed());
  EXPECT_FALSE(timeOut.Cancel()) << "nothing is armed after firing";
  EXPECT_EQ(probe.calls, 1);
}

// Deadlines are handed to the pool in their order, and destruction waits for a callback handed
// over: once a later witness fired and the time-out is gone, its own callback ran or never will.
void waitPastDeadline(std::unique_ptr<VXTimeOut>& timeOut, DWORD laterDelay) {
  Probe witness;
  VXTimeOut later;
  later.Start(laterDelay, countCall, &witness);
  ASSERT_EQ(witness.fired->Wait(10000), WAIT_OBJECT_0);
  timeOut.reset();
}

TEST(VXTimeOutTest, CancelReportsWhetherItStoppedAnArmedTimeOut) {
  Probe probe;
  auto timeOut = std::make_unique<VXTimeOut>();
  EXPECT_FALSE(timeOut->Cancel()) << "nothing armed yet";
  timeOut->Start(5, countCall, &probe);
  EXPECT_TRUE(timeOut->Cancel());
  EXPECT_FALSE(timeOut->Cancel()) << "cancelled already";
  waitPastDeadline(timeOut, 30);
  EXPECT_EQ(probe.calls, 0) << "a cancelled time-out fired";
}

TEST(VXTimeOutTest, StartingAgainReplacesTheFirstArming) {
  Probe first, second;
  auto timeOut = std::make_unique<VXTimeOut>();
  timeOut->Start(5, countCall, &first);
  timeOut->Start(10, countCall, &second);
  ASSERT_EQ(second.fired->Wait(10000), WAIT_OBJECT_0);
  waitPastDeadline(timeOut, 20);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);
}

// A cancel that wins means no callback; one that loses returns false and the callback runs once.
TEST(VXTimeOutTest, CancelRacingTheDeadlineNeverLetsBothHappen) {
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    Probe probe;
    bool cancelled;
    {
      VXTimeOut timeOut;
      timeOut.Start(1, countCall, &probe);
      std::this_thread::sleep_for(std::chrono::microseconds(round % 3 * 400));
      cancelled = timeOut.Cancel();
    }  // destruction waits for a callback that already began
    ASSERT_EQ(probe.calls, cancelled ? 0 : 1) << "round " << round;
  }
}

struct LockedCallback {
  std::mutex userAgentLock;
  VXEvent* entered = VXEventManager::Instance().Get(true, false);
  ~LockedCallback() { entered->Free(); }
};

// Cancel is called under a lock the callback also takes: it must not wait for the callback.
TEST(VXTimeOutTest, CancelUnderTheCallbacksLockDoesNotDeadlock) {
  LockedCallback shared;
  VXTimeOut timeOut;
  {
    std::lock_guard held(shared.userAgentLock);
    timeOut.Start(1, [](void* data, VXTimeOut*) {
      auto* s = static_cast<LockedCallback*>(data);
      s->entered->Set();
      std::lock_guard wait(s->userAgentLock);
    }, &shared);
    ASSERT_EQ(shared.entered->Wait(10000), WAIT_OBJECT_0);
    EXPECT_FALSE(timeOut.Cancel()) << "the callback was already running";
  }
}

struct Repeater {
  VXTimeOut timeOut;
  std::atomic<int> calls{0};
  std::atomic<bool> cancelledInside{true};

  static void onTimeOut(void* data, VXTimeOut* self) {
    auto* r = static_cast<Repeater*>(data);
    if (r->calls == 0 && self->Cancel()) r->cancelledInside = true;
    if (r->calls == 0 && !self->Cancel()) r->cancelledInside = false;
    if (++r->calls < 3) self->Start(1, onTimeOut, data);
  }
};

TEST(VXTimeOutTest, CallbackMayRestartItsOwnTimeOutButHasNothingToCancel) {
  Repeater repeater;
  repeater.timeOut.Start(1, Repeater::onTimeOut, &repeater);
  ASSERT_TRUE(test::waitFor([&] { return repeater.calls == 3; }));
  EXPECT_FALSE(repeater.cancelledInside) << "Cancel inside the callback found the time-out armed";
  EXPECT_FALSE(repeater.timeOut.IsArmed());
}

TEST(VXTimeOutTest, DestructionInsideTheCallbackDoesNotWaitForItself) {
  struct Owner {
    std::unique_ptr<VXTimeOut> timeOut = std::make_unique<VXTimeOut>();
    std::atomic<bool> done{false};
  } owner;
  owner.timeOut->Start(1, [](void* data, VXTimeOut*) {
    auto* o = static_cast<Owner*>(data);
    o->timeOut.reset();
    o->done = true;
  }, &owner);
  ASSERT_TRUE(test::waitFor([&] { return owner.done.load(); }));
}

TEST(VXTimeOutTest, ArmedTimeOutsDoNotHoldThreads) {
  VXThreadManager::Instance().DestroyAll();
  Probe probe;
  std::vector<std::unique_ptr<VXTimeOut>> timeOuts;
  for (int i = 0; i < 200; ++i) {
    timeOuts.push_back(std::make_unique<VXTimeOut>());
    timeOuts.back()->Start(kLongDelay, countCall, &probe);
  }
  EXPECT_EQ(VXThreadManager::Instance().ThreadCount(), 0u);
  for (auto& t : timeOuts) EXPECT_TRUE(t->Cancel());
  EXPECT_EQ(probe.calls, 0);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// The callback re-arms its own time-out just as the owner destroys it: nothing may fire later.
struct Rearming {
  std::atomic<int> calls{0};
  std::atomic<bool> destroying{false};
  VXEvent* entered = VXEventManager::Instance().Get(true, false);
  ~Rearming() { entered->Free(); }

  static void onTimeOut(void* data, VXTimeOut* self) {
    auto* r = static_cast<Rearming*>(data);
    ++r->calls;
    r->entered->Set();
    test::waitFor([&] { return r->destroying.load(); });
    self->Start(1, onTimeOut, data);
  }
};

TEST(VXTimeOutTest, ACallbackCannotReArmATimeOutBeingDestroyed) {
  for (int round = 0; round < 20; ++round) {
    Rearming rearming;
    auto timeOut = std::make_unique<VXTimeOut>();
    timeOut->Start(1, Rearming::onTimeOut, &rearming);
    ASSERT_EQ(rearming.entered->Wait(10000), WAIT_OBJECT_0);
    rearming.destroying = true;
    timeOut.reset();  // waits for the callback, which re-arms before or after the destructor began
    std::unique_ptr<VXTimeOut> none;
    waitPastDeadline(none, 10);
    EXPECT_EQ(rearming.calls, 1) << "a destroyed time-out fired, round " << round;
  }
}

// A callback that re-arms its time-out at once may fall due again before it returns: the second
// run must wait for the first, not overlap it on another thread.
TEST(VXTimeOutTest, CallbacksOfOneTimeOutNeverOverlap) {
  struct Shared {
    VXTimeOut timeOut;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> calls{0};
    static void onTimeOut(void* data, VXTimeOut* self) {
      auto* s = static_cast<Shared*>(data);
      if (++s->inside > 1) ++s->overlaps;
      if (++s->calls < 4) {
        self->Start(0, onTimeOut, data);
        // Long enough for the new deadline to be handed out while this run still goes on.
        test::waitFor([&] { return s->inside > 1; }, std::chrono::milliseconds(30));
      }
      --s->inside;
    }
  } shared;
  shared.timeOut.Start(0, Shared::onTimeOut, &shared);
  ASSERT_TRUE(test::waitFor([&] { return shared.calls == 4 && shared.inside == 0; }));
  EXPECT_EQ(shared.overlaps, 0);
}

// Dialogs are destroyed under the user agent's lock, which their callbacks take: a detached
// time-out is destroyed there without waiting for its running callback.
TEST(VXTimeOutTest, ADetachedTimeOutIsDestroyedUnderTheLockItsRunningCallbackWaitsFor) {
  struct Shared {
    VXLock userAgentLock;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
  } shared;
  auto timeOut = std::make_unique<VXTimeOut>();
  {
    VXLockHolder held(shared.userAgentLock);
    timeOut->Start(1, [](void* data, VXTimeOut*) {
      auto* s = static_cast<Shared*>(data);
      s->entered = true;
      VXLockHolder wait(s->userAgentLock);
      s->finished = true;
    }, &shared);
    ASSERT_TRUE(test::waitFor([&] { return shared.entered.load(); }));
    timeOut->Detach();
    timeOut.reset();  // would wait for the callback, which waits for this lock
    EXPECT_FALSE(shared.finished);
  }
  ASSERT_TRUE(test::waitFor([&] { return shared.finished.load(); }));
}

// Debug builds name the mistake before the wait that can deadlock on it.
TEST(VXTimeOutTest, WaitingDestructionUnderALockTheCallbackTakesIsReported) {
  if (!detail::kTrackLocks) GTEST_SKIP() << "locks are tracked in debug builds only";
  struct Shared {
    VXLock userAgentLock;
    std::atomic<bool> fired{false};
  } shared;
  auto callback = [](void* data, VXTimeOut*) {
    auto* s = static_cast<Shared*>(data);
    VXLockHolder held(s->userAgentLock);
    s->fired = true;
  };
  struct Case {
    bool underLock;
    int reported;
  };
  for (Case c : {Case{false, 0}, Case{true, 1}}) {
    shared.fired = false;
    auto timeOut = std::make_unique<VXTimeOut>();
    timeOut->Start(1, callback, &shared);
    ASSERT_TRUE(test::waitFor([&] { return shared.fired.load(); }));
    test::AssertCounter asserts;
    if (c.underLock) {
      VXLockHolder held(shared.userAgentLock);
      timeOut.reset();
    } else {
      timeOut.reset();
    }
    EXPECT_EQ(asserts.raised(), c.reported) << "under the lock: " << c.underLock;
  }
}

}  // namespace
}  // namespace vx
