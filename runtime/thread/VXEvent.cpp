/*
 * Implements pooled Win32-style events on one process-wide mutex and one condition variable per
 * waiting call. A wait registers its EventWaiter on every event it watches; Set marks the event
 * and wakes those waiters, which re-test the events under the mutex. Auto-reset events are cleared
 * by the waiter that takes them. VXEventManager owns every event, hands freed ones out again by
 * kind, and deletes delete-on-free events at once or when their last waiter leaves.
 */
#include "runtime/thread/VXEvent.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/log/Assert.hpp"

namespace vx {

namespace detail {
// Lives on the waiting thread's stack for one WaitFor call.
struct EventWaiter {
  std::condition_variable wake;
};
}  // namespace detail

namespace {

// One mutex for every event: a wait on several events must see them all consistently.
// Never destroyed: pool threads still set events while the process exits.
std::mutex& eventMutex() {
  static std::mutex* instance = new std::mutex;
  return *instance;
}

using Clock = std::chrono::steady_clock;

}  // namespace

VXEvent::~VXEvent() = default;

void VXEvent::Set() {
  bool inUse;
  {
    std::lock_guard guard(eventMutex());
    inUse = inUse_;
    signalled_ = true;
    // Every waiter is woken even for an auto-reset event; the first to re-test consumes it and the
    // rest go back to sleep.
    for (detail::EventWaiter* waiter : waiters_) waiter->wake.notify_one();
  }
  // Checked after the mutex is released, so an assertion dialog never holds every event's lock.
  VX_ASSERT(inUse);
}

void VXEvent::Reset() {
  bool inUse;
  {
    std::lock_guard guard(eventMutex());
    inUse = inUse_;
    signalled_ = false;
  }
  VX_ASSERT(inUse);
}

DWORD VXEvent::Wait(DWORD ms) {
  bool inUse;
  {
    std::lock_guard guard(eventMutex());
    inUse = inUse_;
  }
  VX_ASSERT(inUse);
  VXEvent* self = this;
  return WaitFor(&self, 1, false, ms);
}

DWORD VXEvent::WaitMultiple(VXEvent* const* events, DWORD count, bool waitAll, DWORD ms) {
  if (!events || count < 2 || count > MAXIMUM_WAIT_OBJECTS) {
    VX_ASSERT(false);
    return WAIT_FAILED;
  }
  return WaitFor(events, count, waitAll, ms);
}

DWORD VXEvent::WaitFor(VXEvent* const* events, DWORD count, bool waitAll, DWORD ms) {
  std::unique_lock lock(eventMutex());
  detail::EventWaiter waiter;
  // An event listed twice gets two entries, both removed by the erase below.
  for (DWORD i = 0; i < count; ++i) events[i]->waiters_.push_back(&waiter);

  auto consume = [](VXEvent* e) {
    if (!e->manualReset_) e->signalled_ = false;
  };
  auto ready = [&]() -> DWORD {
    if (waitAll) {
      bool all = std::all_of(events, events + count, [](VXEvent* e) { return e->signalled_; });
      if (!all) return WAIT_TIMEOUT;
      // All or nothing: auto-reset events are consumed only when every event is signalled at the
      // same moment.
      std::for_each(events, events + count, consume);
      return WAIT_OBJECT_0;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (events[i]->signalled_) {
        consume(events[i]);
        return WAIT_OBJECT_0 + i;
      }
    }
    return WAIT_TIMEOUT;
  };

  // With ms 0 the wait_until below times out at once and the events are tested a second time.
  DWORD result = ready();
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (result == WAIT_TIMEOUT) {
    if (ms == INFINITE) {
      waiter.wake.wait(lock);
    } else if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last test after a time-out catches a Set that came while the mutex was being re-taken.
      result = ready();
      break;
    }
    // Also covers spurious wake-ups: the loop waits again unless an event is ready.
    result = ready();
  }
  for (DWORD i = 0; i < count; ++i) std::erase(events[i]->waiters_, &waiter);
  // An event freed with delete-on-free while waited on goes with its last waiter.
  for (DWORD i = 0; i < count; ++i) {
    VXEvent* event = events[i];
    if (!event->deleteWhenUnwaited_ || !event->waiters_.empty()) continue;
    if (std::find(events, events + i, event) != events + i) continue;  // listed twice: deleted already
    VXEventManager::Instance().Delete(event);
  }
  return result;
}

std::size_t VXEvent::WaiterCount() const {
  std::lock_guard guard(eventMutex());
  return waiters_.size();
}

void VXEvent::Free() { VXEventManager::Instance().Release(this); }

void VXEvent::SetDeleteOnFree(bool deleteOnFree) {
  std::lock_guard guard(eventMutex());
  deleteOnFree_ = deleteOnFree;
}

// Never destroyed, like every process-wide runtime object: pool threads wait on its events at exit.
VXEventManager& VXEventManager::Instance() {
  static VXEventManager* instance = new VXEventManager;
  return *instance;
}

VXEvent* VXEventManager::Get(bool manualReset, bool initiallySignalled) {
  std::lock_guard guard(eventMutex());
  // Events are pooled separately by reset kind, since manualReset_ is fixed at construction.
  auto& freeList = manualReset ? freeManual_ : freeAuto_;
  VXEvent* event = nullptr;
  if (!freeList.empty()) {
    event = freeList.back();
    freeList.pop_back();
  } else {
    all_.push_back(std::unique_ptr<VXEvent>(new VXEvent(manualReset)));
    event = all_.back().get();
  }
  event->inUse_ = true;
  event->deleteOnFree_ = false;
  // Every reused event starts clean: in use, not delete-on-free, signalled as asked.
  event->signalled_ = initiallySignalled;
  return event;
}

void VXEventManager::Release(VXEvent* event) {
  std::unique_lock guard(eventMutex());
  // A double Free is reported after unlocking and otherwise ignored.
  if (!event->inUse_) {
    guard.unlock();
    VX_ASSERT(false);
    return;
  }
  event->inUse_ = false;
  event->signalled_ = false;
  if (event->deleteOnFree_) {
    // Deleted, so it must not also sit on a free list; a thread still waiting on it deletes it.
    if (event->waiters_.empty()) {
      Delete(event);
    } else {
      // WaitFor deletes it when the last waiter leaves.
      event->deleteWhenUnwaited_ = true;
    }
    return;
  }
  (event->manualReset_ ? freeManual_ : freeAuto_).push_back(event);
}

void VXEventManager::Delete(VXEvent* event) {
  std::erase_if(all_, [event](const auto& owned) { return owned.get() == event; });
}

// Every pointer handed out by Get dangles afterwards.
void VXEventManager::DestroyAll() {
  std::lock_guard guard(eventMutex());
  freeManual_.clear();
  freeAuto_.clear();
  all_.clear();
}

std::size_t VXEventManager::EventCount() const {
  std::lock_guard guard(eventMutex());
  return all_.size();
}

std::size_t VXEventManager::FreeCount(bool manualReset) const {
  std::lock_guard guard(eventMutex());
  return (manualReset ? freeManual_ : freeAuto_).size();
}

}  // namespace vx
