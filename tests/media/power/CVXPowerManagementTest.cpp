/*
 * Tests the power monitor's lifecycle and how its events are delivered. Events come either from
 * InjectPowerEvent or as PrepareForSleep signals from a fake logind on a private bus. Each must
 * reach the callback given to PowerInitialize, on the thread named power::kThreadName. PowerProbe
 * records every call with its thread's name and can hold the power thread inside the callback.
 * That lets the tests check that PowerShutdown waits for a running callback and that a delay
 * inhibitor stays held until the callback returns. The tests expect initializations and shutdowns
 * to be counted: only the last shutdown stops and joins the thread, and a surplus shutdown changes
 * nothing.
 */
#include "media/power/CVXPowerManagement.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "media/power/PowerLimits.hpp"
#include "runtime/log/LogConfig.hpp"
#include "tests/media/power/FakeLogind.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/support/TempRegistry.hpp"
#include "tests/support/ThreadState.hpp"

namespace vx {
namespace {

using test::waitFor;

// A joined thread can stay listed for a moment: the kernel wakes the joiner before it takes the
// thread out of the process's task list.
bool powerThreadGone() {
  // Polls for up to one second; true as soon as no thread with the power thread's name is left.
  return waitFor([] { return test::threadsNamed(power::kThreadName) == 0; }, std::chrono::seconds(1));
}

// One callback call: the event, its flags and the name of the thread it ran on. The defaulted ==
// lets a whole recorded list be compared with an expected one.
struct Seen {
  DWORD event;
  DWORD flags;
  std::string thread;
  bool operator==(const Seen&) const = default;
};

// What the power callback was given; it may hold the power thread in a call until let go.
struct PowerProbe {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Seen> seen;  // guarded by mutex, as are the fields below
  bool allow = true;
  bool hold = false;
  bool released = false;
  int finished = 0;

  // Records the call and wakes waiters before any hold, so a test sees the call while the power
  // thread is still inside it. With hold set, it blocks until release(), then counts the call as
  // finished and returns allow; for a query suspend, false makes the monitor log DENY.
  static bool callback(DWORD event, DWORD flags, void* self) {
    auto& probe = *static_cast<PowerProbe*>(self);
    // A pthread name is at most 15 characters plus its terminator, so 16 bytes hold any name.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock lock(probe.mutex);
    probe.seen.push_back({event, flags, name});
    probe.changed.notify_all();
    // released stays true, so once released, later held calls pass straight through.
    if (probe.hold) probe.changed.wait(lock, [&] { return probe.released; });
    ++probe.finished;
    return probe.allow;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
  // Calls that have left the hold; while it is below count(), a callback is still running.
  int finishedCount() {
    std::lock_guard lock(mutex);
    return finished;
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

class PowerManagementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No system bus here: the monitor must stay quiet and still pass on injected events.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vx-no-system-bus", 1);
  }
  void TearDown() override { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

  test::TempRegistry registry_;
  // Captures the log sent to debugger output, where the tests look for the monitor's messages.
  test::LogCapture log_{logconfig::kOutputDebugger};
  PowerProbe probe_;
};

TEST_F(PowerManagementTest, EventsReachTheCallbackOnThePowerThread) {
  // passedOn tells whether the callback should see the event; the unknown event 9 is only logged.
  // logged is the text expected after the "CVXPowerManagement: " prefix.
  struct Case {
    DWORD event;
    DWORD flags;
    bool allow;
    bool passedOn;
    const char* logged;
  } cases[] = {
      {power::kQuerySuspend, 5, false, true, "PBT_APMQUERYSUSPEND(5) received"},
      {power::kQuerySuspend, 1, true, true, "PBT_APMQUERYSUSPEND returning OK"},
      {power::kQuerySuspendFailed, 9, true, true, "PBT_APMQUERYSUSPENDFAILED received"},
      {power::kSuspend, 0, true, true, "PBT_APMSUSPEND received"},
      {power::kResumeCritical, 0, true, true, "PBT_APMRESUMECRITICAL received"},
      {power::kResumeSuspend, 3, true, true, "PBT_APMRESUMESUSPEND received"},
      {9, 1, true, false, "WM_POWERBROADCAST(9, 1) received"},
  };
  CVXPowerManagement::PowerInitialize(PowerProbe::callback, &probe_, nullptr);
  std::vector<Seen> expected;
  for (const Case& c : cases) {
    {
      std::lock_guard lock(probe_.mutex);
      probe_.allow = c.allow;
    }
    ASSERT_TRUE(CVXPowerManagement::InjectPowerEvent(c.event, c.flags));
    // A resume event behind it shows the injected one has been handled.
    ASSERT_TRUE(CVXPowerManagement::InjectPowerEvent(power::kResumeSuspend, 0));
    // Only a query suspend keeps its flags. {kQuerySuspendFailed, 9} is expected as
    // {kQuerySuspendFailed, 0}, and event 9 adds only the resume behind it, so expected grows by
    // one for that case and by two for the others.
    if (c.passedOn) expected.push_back({c.event, c.event == power::kQuerySuspend ? c.flags : 0, power::kThreadName});
    expected.push_back({power::kResumeSuspend, 0, power::kThreadName});
    // Waiting for the exact count after each pair keeps expected in the order the power thread
    // delivered the calls.
    ASSERT_TRUE(waitFor([&] { return probe_.count() == expected.size(); })) << c.logged;
    EXPECT_NE(log_.text().find(std::string("CVXPowerManagement: ") + c.logged), std::string::npos) << c.logged;
  }
  // The first case, with allow false, is the one that must have produced the denial.
  EXPECT_NE(log_.text().find("PBT_APMQUERYSUSPEND returning DENY"), std::string::npos);
  // Shutdown joins the power thread before seen is read, so no late call can still be appended.
  CVXPowerManagement::PowerShutdown();
  std::lock_guard lock(probe_.mutex);
  EXPECT_EQ(probe_.seen, expected);
  // Silent without a system bus: nothing at error level.
  EXPECT_FALSE(std::regex_search(log_.text(), std::regex(R"(, 0\] )"))) << log_.text();
}

// Two users share one thread and the first callback; the count goes 2, 1, 0, and the surplus third
// shutdown must leave it at 0, or the later start and stop would not run a thread.
TEST_F(PowerManagementTest, OnlyTheLastShutdownStopsTheThread) {
  PowerProbe other;
  CVXPowerManagement::PowerInitialize(PowerProbe::callback, &probe_, nullptr);
  CVXPowerManagement::PowerInitialize(PowerProbe::callback, &other, nullptr);
  EXPECT_EQ(test::threadsNamed(power::kThreadName), 1);
  EXPECT_NE(log_.text().find("CVXPowerManagement::Initialize("), std::string::npos);

  CVXPowerManagement::PowerShutdown();
  ASSERT_TRUE(CVXPowerManagement::InjectPowerEvent(power::kSuspend, 0)) << "one user is left";
  ASSERT_TRUE(waitFor([&] { return probe_.count() == 1; }));
  EXPECT_EQ(other.count(), 0u) << "the first user's callback is the one kept";

  CVXPowerManagement::PowerShutdown();
  // With no user left, injection is expected to fail.
  EXPECT_FALSE(CVXPowerManagement::InjectPowerEvent(power::kSuspend, 0));
  EXPECT_TRUE(powerThreadGone());
  CVXPowerManagement::PowerShutdown();  // one too many: ignored

  // The count did not go below zero: one start and one stop run the thread again.
  CVXPowerManagement::PowerInitialize(PowerProbe::callback, &other, nullptr);
  ASSERT_TRUE(CVXPowerManagement::InjectPowerEvent(power::kResumeSuspend, 0));
  ASSERT_TRUE(waitFor([&] { return other.count() == 1; }));
  CVXPowerManagement::PowerShutdown();
  EXPECT_FALSE(CVXPowerManagement::InjectPowerEvent(power::kSuspend, 0));
}

// The callback holds the power thread, and the releaser frees it only once this thread sleeps in
// PowerShutdown or has left it. If PowerShutdown returned without waiting for the callback,
// finished would still be 0 when read.
TEST_F(PowerManagementTest, LastShutdownJoinsThePowerThread) {
  probe_.hold = true;
  CVXPowerManagement::PowerInitialize(PowerProbe::callback, &probe_, nullptr);
  ASSERT_TRUE(CVXPowerManagement::InjectPowerEvent(power::kSuspend, 0));
  ASSERT_TRUE(waitFor([&] { return probe_.count() == 1; }));

  // The callback is held until this thread sleeps in PowerShutdown (or has left it).
  pid_t self = test::currentTid();
  std::atomic<bool> returned{false};
  std::thread releaser([&] {
    // returned lets the releaser finish if PowerShutdown came back without ever sleeping.
    waitFor([&] { return returned || test::threadSleeping(self); });
    probe_.release();
  });
  CVXPowerManagement::PowerShutdown();
  // Read before returned is set, so both reflect the moment PowerShutdown came back.
  int finished = probe_.finishedCount();
  bool gone = powerThreadGone();
  returned = true;
  releaser.join();
  EXPECT_EQ(finished, 1) << "PowerShutdown returned while the callback still ran";
  EXPECT_TRUE(gone) << "the power thread outlived PowerShutdown";
}

// The callback drops the last use on the power thread itself; that PowerShutdown cannot join the
// thread it runs on, yet it must return, and a later PowerInitialize must run callbacks again.
TEST_F(PowerManagementTest, CallbackMayShutDownTheLastUse) {
  struct SelfStop {
    static bool callback(DWORD, DWORD, void* done) {
      CVXPowerManagement::PowerShutdown();
      static_cast<std::atomic<bool>*>(done)->store(true);
      return true;
    }
  };
  std::atomic<bool> done{false};
  CVXPowerManagement::PowerInitialize(SelfStop::callback, &done, nullptr);
  ASSERT_TRUE(CVXPowerManagement::InjectPowerEvent(power::kSuspend, 0));
  ASSERT_TRUE(waitFor([&] { return done.load(); })) << "PowerShutdown from the callback never returned";
  EXPECT_FALSE(CVXPowerManagement::InjectPowerEvent(power::kSuspend, 0));
  // The next start joins the thread that stopped itself.
  CVXPowerManagement::PowerInitialize(PowerProbe::callback, &probe_, nullptr);
  ASSERT_TRUE(CVXPowerManagement::InjectPowerEvent(power::kResumeSuspend, 0));
  ASSERT_TRUE(waitFor([&] { return probe_.count() == 1; }));
  CVXPowerManagement::PowerShutdown();
  EXPECT_TRUE(powerThreadGone());
}

// Against a real message bus with a stand-in for logind on it.
class PowerOverBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a working private bus the tests are skipped, with the daemon's log as the reason.
    if (!fake_.ready()) GTEST_SKIP() << "no private message bus (is dbus-daemon installed?):\n" << fake_.log();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", fake_.address().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

  test::TempRegistry registry_;
  test::FakeLogind fake_;
  PowerProbe probe_;
};

TEST_F(PowerOverBusTest, SleepWaitsForTheCallbackThenWakeTakesTheDelayAgain) {
  probe_.hold = true;
  CVXPowerManagement::PowerInitialize(PowerProbe::callback, &probe_, nullptr);
  // PowerInitialize is expected to take a delay inhibitor at once; index 0 is the first lock
  // handed out.
  ASSERT_TRUE(waitFor([&] { return fake_.inhibitorCount() == 1; })) << "no delay inhibitor taken\n" << fake_.log();
  test::FakeLogind::Inhibitor inhibitor = fake_.describe(0);
  EXPECT_EQ(inhibitor.what, power::kInhibitWhat);
  EXPECT_EQ(inhibitor.who, power::kInhibitWho);
  EXPECT_EQ(inhibitor.mode, "delay");
  EXPECT_TRUE(fake_.held(0));

  // Going to sleep arrives as kSuspend; the held callback keeps the power thread from letting the
  // lock go.
  fake_.sendPrepareForSleep(true);
  ASSERT_TRUE(waitFor([&] { return probe_.count() == 1; })) << fake_.log();
  EXPECT_TRUE(fake_.held(0)) << "the machine may not sleep while the phone is still unregistering";
  probe_.release();
  // Once the callback returns, the monitor closes its end of the lock, and the fake sees the pipe
  // hang up.
  ASSERT_TRUE(waitFor([&] { return !fake_.held(0); })) << "the delay was not let go after the callback";

  fake_.sendPrepareForSleep(false);
  // Waking arrives as kResumeSuspend, and a second delay inhibitor (index 1) is taken for the next
  // sleep.
  ASSERT_TRUE(waitFor([&] { return probe_.count() == 2 && fake_.inhibitorCount() == 2; }));
  EXPECT_TRUE(fake_.held(1));

  CVXPowerManagement::PowerShutdown();
  EXPECT_FALSE(fake_.held(1)) << "the delay outlived the power thread";
  std::lock_guard lock(probe_.mutex);
  std::vector<Seen> expected = {{power::kSuspend, 0, power::kThreadName}, {power::kResumeSuspend, 0, power::kThreadName}};
  EXPECT_EQ(probe_.seen, expected);
}

}  // namespace
}  // namespace vx
