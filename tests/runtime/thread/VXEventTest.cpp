/*
 * Exercises pooled events from VXEventManager. Get(manualReset, initiallySet) hands an event out,
 * and Free returns it to a free list counted per reset kind, or deletes it when delete-on-free is
 * set. Wait and WaitMultiple report WAIT_OBJECT_0 plus an index, WAIT_TIMEOUT or WAIT_FAILED. The
 * pool is a process-wide singleton, so tests compare its counts with values read just before, and
 * AssertCounter counts the assertions raised for misuse.
 */
#include "runtime/thread/VXEvent.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/runtime/thread/AssertCounter.hpp"
#include "tests/runtime/thread/WaitFor.hpp"

namespace vx {
namespace {

VXEventManager& pool() { return VXEventManager::Instance(); }

TEST(VXEventTest, ManualResetStaysSignalledAutoResetReleasesOneWait) {
  VXEvent* manual = pool().Get(true, true);
  EXPECT_EQ(manual->Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(manual->Wait(0), WAIT_OBJECT_0);
  manual->Reset();
  EXPECT_EQ(manual->Wait(10), WAIT_TIMEOUT);

  VXEvent* autoReset = pool().Get(false, true);
  EXPECT_EQ(autoReset->Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(autoReset->Wait(0), WAIT_TIMEOUT);
  manual->Free();
  autoReset->Free();
}

TEST(VXEventTest, SetFromAnotherThreadWakesAWaiter) {
  VXEvent* event = pool().Get(false, false);
  std::thread setter([&] { event->Set(); });
  EXPECT_EQ(event->Wait(INFINITE), WAIT_OBJECT_0);
  setter.join();
  event->Free();
}

TEST(VXEventTest, WaitMultipleForAnyReportsTheFirstSignalledInOrder) {
  VXEvent* events[3] = {pool().Get(true, false), pool().Get(false, true), pool().Get(false, true)};
  // Event 0 is unset, and events 1 and 2 are set auto-reset events. The first poll takes 1 and
  // clears it, the second finds 2, and the third finds none.
  EXPECT_EQ(VXEvent::WaitMultiple(events, 3, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(VXEvent::WaitMultiple(events, 3, false, 0), WAIT_OBJECT_0 + 2) << "auto-reset event 1 was consumed";
  EXPECT_EQ(VXEvent::WaitMultiple(events, 3, false, 20), WAIT_TIMEOUT);
  for (VXEvent* e : events) e->Free();
}

TEST(VXEventTest, WaitMultipleForAllTakesThemTogether) {
  VXEvent* events[2] = {pool().Get(false, true), pool().Get(false, false)};
  // Event 1 is unset, so the wait-all times out, and event 0 must still be set afterwards.
  EXPECT_EQ(VXEvent::WaitMultiple(events, 2, true, 20), WAIT_TIMEOUT);
  EXPECT_EQ(events[0]->Wait(0), WAIT_OBJECT_0) << "a timed-out wait-all consumed a signal";
  // The Wait above cleared event 0, so it is set again before the real wait-all.
  events[0]->Set();
  std::thread setter([&] { events[1]->Set(); });
  EXPECT_EQ(VXEvent::WaitMultiple(events, 2, true, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(VXEvent::WaitMultiple(events, 2, false, 0), WAIT_TIMEOUT) << "both auto-reset events were consumed";
  for (VXEvent* e : events) e->Free();
}

TEST(VXEventTest, WaitMultipleRefusesBadCounts) {
  test::AssertCounter asserts;
  std::vector<VXEvent*> events;
  for (int i = 0; i < 65; ++i) events.push_back(pool().Get(true, true));
  // One event and 65 events are each refused with an assertion; the 64 set manual-reset events
  // below are accepted.
  EXPECT_EQ(VXEvent::WaitMultiple(events.data(), 1, false, 0), WAIT_FAILED);
  EXPECT_EQ(VXEvent::WaitMultiple(events.data(), 65, false, 0), WAIT_FAILED);
  EXPECT_EQ(asserts.raised(), 2);
  EXPECT_EQ(VXEvent::WaitMultiple(events.data(), 64, true, 0), WAIT_OBJECT_0);
  for (VXEvent* e : events) e->Free();
}

TEST(VXEventTest, FreedEventsAreReusedButDeleteOnFreeOnesAreNot) {
  VXEvent* first = pool().Get(true, false);
  first->Free();
  // Read after the Free, so the count includes the freed event; the next Get takes it off the list
  // again.
  size_t freeBefore = pool().FreeCount(true);
  VXEvent* again = pool().Get(true, true);
  EXPECT_EQ(again, first) << "the free event was not reused";
  // Reuse applies the new initial state: the event was freed unset and is handed out set.
  EXPECT_EQ(again->Wait(0), WAIT_OBJECT_0) << "reuse did not apply the initial state";

  size_t total = pool().EventCount();
  again->SetDeleteOnFree(true);
  again->Free();
  EXPECT_EQ(pool().EventCount(), total - 1);
  // The reused event was already off the free list, so a count one below freeBefore shows it was
  // deleted, not put back.
  EXPECT_EQ(pool().FreeCount(true), freeBefore - 1) << "a deleted event went back to the free list";
}

TEST(VXEventTest, FreeingTwiceAsserts) {
  test::AssertCounter asserts;
  VXEvent* event = pool().Get(false, false);
  event->Free();
  size_t freeCount = pool().FreeCount(false);
  event->Free();
  EXPECT_EQ(asserts.raised(), 1);
  EXPECT_EQ(pool().FreeCount(false), freeCount) << "the event sits twice on the free list";
}

// Freeing a delete-on-free event while another thread still waits on it must not free it under
// that thread: the waiter, woken by another event of its wait, reads it once more.
TEST(VXEventTest, ADeleteOnFreeEventFreedWhileWaitedOnGoesWithItsLastWaiter) {
  test::AssertCounter asserts;
  VXEvent* doomed = pool().Get(true, false);
  VXEvent* wake = pool().Get(true, false);
  size_t total = pool().EventCount();
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] {
    VXEvent* both[] = {doomed, wake};
    result = VXEvent::WaitMultiple(both, 2, false, INFINITE);
  });
  // Free must happen while the thread is inside its wait, which WaiterCount shows.
  ASSERT_TRUE(test::waitFor([&] { return doomed->WaiterCount() == 1; }));
  doomed->SetDeleteOnFree(true);
  doomed->Free();
  // The event is still counted because the pending waiter keeps it alive.
  EXPECT_EQ(pool().EventCount(), total) << "deleted while a thread waits on it";
  wake->Set();
  waiter.join();
  // Woken through wake at index 1; the waiter then drops its hold and the doomed event is deleted.
  EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
  EXPECT_EQ(pool().EventCount(), total - 1) << "the last waiter did not delete it";
  wake->Free();
  EXPECT_EQ(asserts.raised(), 0);
}

}  // namespace
}  // namespace vx
