#pragma once
// A recursive lock that knows its owner. Engine code holds it through VXLockHolder.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Export.hpp"

namespace vx {

class VX_EXPORT VXLock {
 public:
  explicit VXLock(bool acquired = false);
  ~VXLock();
  VXLock(const VXLock&) = delete;
  VXLock& operator=(const VXLock&) = delete;

  void Lock();
  // Unlocking a lock the calling thread does not hold asserts and changes nothing.
  void Unlock();
  bool IsHeldByCurrentThread() const;

 private:
  mutable std::mutex guard_;
  std::condition_variable released_;
  std::thread::id owner_;     // guarded by guard_; empty when free
  std::uint32_t depth_ = 0;   // guarded by guard_: the owner's holds
  std::uint32_t waiting_ = 0; // guarded by guard_: threads blocked in Lock
};

namespace detail {
// Debug builds track which VXLocks each thread holds, so that a wait that would deadlock on one
// of them can be reported before it starts. Release builds track nothing.
#ifdef NDEBUG
inline constexpr bool kTrackLocks = false;
#else
inline constexpr bool kTrackLocks = true;
#endif
// The locks the calling thread holds, in the order it took them.
VX_EXPORT const std::vector<const VXLock*>& HeldLocks();
// Every lock the calling thread asks for from now on is also passed to `recorder` (null stops).
using LockRecorder = void (*)(void* context, const VXLock* lock);
VX_EXPORT void SetLockRecorder(LockRecorder recorder, void* context);
}  // namespace detail

class VX_EXPORT VXLockHolder {
 public:
  explicit VXLockHolder(VXLock& lock) : lock_(lock) { lock_.Lock(); }
  ~VXLockHolder() { lock_.Unlock(); }
  VXLockHolder(const VXLockHolder&) = delete;
  VXLockHolder& operator=(const VXLockHolder&) = delete;

 private:
  VXLock& lock_;
};

}  // namespace vx
