#pragma once
// Fifo: the blocking hand-over queue between the engine's threads, with delayed items.
//
// An item is ready at once (add) or once its delay has passed (addDelayMs); getNext returns
// ready items first in, first out, after moving every due timer to the ready list in due
// order. After shutdown adds are ignored and every wait returns at once, empty.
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

  void add(T item) {
    std::lock_guard guard(lock_);
    if (shutdown_) return;
    ready_.push_back(std::move(item));
    condition_.notify_one();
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

  bool messageAvailable() {
    std::lock_guard guard(lock_);
    timers_.moveDue(TimeVal::now(), ready_);
    return !ready_.empty() && !shutdown_;
  }

 private:
  // With the lock held: true once the ready list holds an item, false on shutdown or at the deadline.
  bool waitReady(std::unique_lock<std::mutex>& guard, std::optional<TimeVal> deadline) {
    for (;;) {
      if (shutdown_) return false;
      TimeVal now = TimeVal::now();
      timers_.moveDue(now, ready_);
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
    return item;
  }

  std::deque<T> ready_;         // guarded by lock_
  TimerContainer<T> timers_;    // guarded by lock_
};

}  // namespace vx
