#pragma once
// Fifo: the blocking hand-over queue between the engine's threads, with delayed items.
//
// An item is ready at once (add) or once its delay has passed (addDelayMs); getNext returns
// ready items first in, first out, after moving every due timer to the ready list in due
// order. After shutdown adds are ignored and every wait returns at once, empty. A ready item may
// carry a size in bytes, so that a producer can bound the queue by what it holds.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "transport/transaction/TimeVal.hpp"
#include "transport/transaction/TimerContainer.hpp"

namespace vx {

// What does not depend on the item type: the lock, the condition and the shut-down flag.
class FifoBase {
 public:
  FifoBase() = default;
  FifoBase(const FifoBase&) = delete;
  FifoBase& operator=(const FifoBase&) = delete;

  // Wakes every waiter; later adds are dropped.
  void shutdown() {
    std::lock_guard guard(lock_);
    shutdown_ = true;
    condition_.notify_all();
  }
  bool isShutdown() const {
    std::lock_guard guard(lock_);
    return shutdown_;
  }

 protected:
  ~FifoBase() = default;

  mutable std::mutex lock_;
  std::condition_variable condition_;
  bool shutdown_ = false;  // guarded by lock_
};

template <typename T>
class Fifo : public FifoBase {
 public:
  using Duration = std::chrono::milliseconds;

  void add(T item) { addSized(std::move(item), 0); }

  // Adds the item unless the queue already holds maxItems items or the item's bytes would take
  // it past maxBytes; false when it was not added (also after shutdown).
  bool addWithin(T item, std::size_t bytes, std::size_t maxItems, std::size_t maxBytes) {
    std::lock_guard guard(lock_);
    if (shutdown_ || ready_.size() + timers_.size() >= maxItems || bytes_ + bytes > maxBytes) return false;
    pushReady(std::move(item), bytes);
    return true;
  }

  void addDelayMs(T item, Duration delay) {
    if (delay <= Duration::zero()) return add(std::move(item));
    std::lock_guard guard(lock_);
    if (shutdown_) return;
    timers_.add(TimeVal::now() + TimeVal(delay), std::move(item));
    // The new timer may be earlier than the one a waiter sleeps for.
    condition_.notify_all();
  }

  // Blocks until an item is ready; empty only after shutdown.
  std::optional<T> getNext() {
    std::unique_lock guard(lock_);
    if (!waitReady(guard, std::nullopt)) return std::nullopt;
    return takeFront();
  }

  // As getNext, giving up (empty) once the time-out has passed.
  std::optional<T> getNext(Duration timeout) {
    std::unique_lock guard(lock_);
    if (!waitReady(guard, TimeVal::now() + TimeVal(timeout))) return std::nullopt;
    return takeFront();
  }

  // Waits at most the time-out for an item; true when one is ready.
  bool block(Duration timeout) {
    std::unique_lock guard(lock_);
    return waitReady(guard, TimeVal::now() + TimeVal(timeout));
  }

  // Ready and delayed items together.
  std::size_t size() const {
    std::lock_guard guard(lock_);
    return ready_.size() + timers_.size();
  }

  // The bytes the sized items held add up to.
  std::size_t bytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
  }

  bool messageAvailable() {
    std::lock_guard guard(lock_);
    moveDue(TimeVal::now());
    return !ready_.empty() && !shutdown_;
  }

 private:
  void addSized(T item, std::size_t bytes) {
    std::lock_guard guard(lock_);
    if (shutdown_) return;
    pushReady(std::move(item), bytes);
  }

  // With the lock held.
  void pushReady(T item, std::size_t bytes) {
    ready_.push_back(std::move(item));
    sizes_.push_back(bytes);
    bytes_ += bytes;
    condition_.notify_one();
  }

  // With the lock held: due timers join the ready list, sized 0.
  void moveDue(TimeVal now) {
    timers_.moveDue(now, ready_);
    sizes_.resize(ready_.size(), 0);
  }

  // With the lock held: true once the ready list holds an item, false on shutdown or at the deadline.
  bool waitReady(std::unique_lock<std::mutex>& guard, std::optional<TimeVal> deadline) {
    for (;;) {
      if (shutdown_) return false;
      TimeVal now = TimeVal::now();
      moveDue(now);
      if (!ready_.empty()) return true;
      if (deadline && *deadline <= now) return false;
      std::optional<TimeVal> wake = deadline;
      if (!timers_.empty() && (!wake || timers_.earliest() < *wake)) wake = timers_.earliest();
      if (wake) {
        condition_.wait_until(guard, wake->toTimePoint());
      } else {
        condition_.wait(guard);
      }
    }
  }

  T takeFront() {
    T item = std::move(ready_.front());
    ready_.pop_front();
    bytes_ -= sizes_.front();
    sizes_.pop_front();
    return item;
  }

  std::deque<T> ready_;         // guarded by lock_
  std::deque<std::size_t> sizes_;  // guarded by lock_: the bytes of each ready item
  std::size_t bytes_ = 0;       // guarded by lock_
  TimerContainer<T> timers_;    // guarded by lock_
};

}  // namespace vx
