/*
 * A recursive lock in which guard_ protects the owner id and the hold depth, and Lock waits on
 * released_ until the depth is zero. Debug builds keep, for each thread, the locks it holds: a
 * lock is added on first acquire and erased on last release or destruction. They also tell an
 * optional per-thread recorder of every lock requested.
 */
#include "runtime/thread/VXLock.hpp"

#include "runtime/log/Assert.hpp"

namespace vx {
namespace {

thread_local std::vector<const VXLock*> tHeld;
thread_local detail::LockRecorder tRecorder = nullptr;
thread_local void* tRecorderContext = nullptr;

}  // namespace

namespace detail {
const std::vector<const VXLock*>& HeldLocks() { return tHeld; }
void SetLockRecorder(LockRecorder recorder, void* context) {
  tRecorder = recorder;
  tRecorderContext = context;
}
}  // namespace detail

VXLock::VXLock(bool acquired) {
  if (acquired) Lock();
}

VXLock::~VXLock() {
  std::lock_guard guard(guard_);
  if (depth_ == 0) return;
  VX_ASSERT(owner_ == std::this_thread::get_id());
  if (detail::kTrackLocks && owner_ == std::this_thread::get_id()) std::erase(tHeld, this);
  depth_ = 0;
  owner_ = {};
}

void VXLock::Lock() {
  // This runs before guard_ is taken and on re-entry as well, so the request is recorded even when
  // Lock then blocks.
  if (detail::kTrackLocks && tRecorder) tRecorder(tRecorderContext, this);  // before it may block
  std::unique_lock guard(guard_);
  auto self = std::this_thread::get_id();
  // Re-entry only deepens the hold, so tHeld gets one entry per lock, not one per depth.
  if (owner_ == self) {
    ++depth_;
    return;
  }
  ++waiting_;
  released_.wait(guard, [&] { return depth_ == 0; });
  --waiting_;
  owner_ = self;
  depth_ = 1;
  if (detail::kTrackLocks) tHeld.push_back(this);
}

void VXLock::Unlock() {
  std::unique_lock guard(guard_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) {
    guard.unlock();
    VX_ASSERT(false);
    return;
  }
  if (--depth_ > 0) return;
  owner_ = {};
  if (detail::kTrackLocks) std::erase(tHeld, this);
  if (waiting_ > 0) released_.notify_one();
}

bool VXLock::IsHeldByCurrentThread() const {
  std::lock_guard guard(guard_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace vx
