/*
 * Delays the release of transaction containers. collect() queues a container and its owner store
 * in the ring for its delay. Each tick() advances every ring and hands the due slot's entries back
 * through SipTransactionDB::release. purge() takes back a departing store's entries. Rings and
 * flags sit under lock_, but each release runs with lock_ dropped, so containers handed over
 * meanwhile wait in arrivedDuringTick_ until the tick ends.
 */
#include "transport/transaction/SipTransactionGC.hpp"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "runtime/log/Log.hpp"
#include "transport/transaction/SipTransactionDB.hpp"

namespace vx {

namespace {
constexpr const char* kThreadName = "vx-collector";
}

// Built on first call with the default tick, so the shared collector runs its own thread.
SipTransactionGC& SipTransactionGC::instance() {
  static SipTransactionGC collector;
  return collector;
}

SipTransactionGC::SipTransactionGC(std::chrono::milliseconds tick) {
  Log(transaction::kLogChannel, LOG_TRACE, "SipTransactionGC::SipTransactionGC");
  if (tick > std::chrono::milliseconds::zero()) {
    thread_ = std::thread([this, tick] { run(tick); });
    pthread_setname_np(thread_.native_handle(), kThreadName);
  }
}

SipTransactionGC::~SipTransactionGC() {
  Log(transaction::kLogChannel, LOG_TRACE, "SipTransactionGC::~SipTransactionGC");
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  // Once joined, no tick is running, so what is left can be gathered and released without racing a
  // collection.
  if (thread_.joinable()) thread_.join();
  std::vector<Entry> left;
  {
    std::lock_guard guard(lock_);
    for (auto& [delay, ring] : rings_) {
      for (auto& slot : ring.slots) std::move(slot.begin(), slot.end(), std::back_inserter(left));
    }
    rings_.clear();
    for (auto& [delay, entry] : arrivedDuringTick_) left.push_back(std::move(entry));
    arrivedDuringTick_.clear();
  }
  // Released outside lock_, as in a tick, since each store's release takes the store's own lock.
  for (const Entry& entry : left) release(entry);
}

void SipTransactionGC::collect(const SipMsgContainerPtr& container, int delaySeconds) {
  // markCollected lets a container be queued only once; the owner store is read here and kept with
  // the entry.
  if (!container || !container->markCollected()) return;
  Entry entry{container, container->getOwnerStore()};
  delaySeconds = std::max(delaySeconds, 0);
  std::lock_guard guard(lock_);
  if (collecting_) {
    arrivedDuringTick_.emplace_back(delaySeconds, std::move(entry));
  } else {
    place(delaySeconds, std::move(entry));
  }
}

void SipTransactionGC::place(int delaySeconds, Entry entry) {
  Ring& ring = rings_[delaySeconds];
  // A ring is sized on its first entry and kept. With delay 0 it has 2 slots and the entry goes
  // into slot 0. The next tick collects slot 1, and the one after returns to slot 0 and collects
  // it.
  if (ring.slots.empty()) ring.slots.resize(static_cast<std::size_t>(delaySeconds) + 2);
  ring.slots[ring.current].push_back(std::move(entry));
}

void SipTransactionGC::tick() {
  std::unique_lock guard(lock_);
  // One tick at a time, so a slot's batch is never split between two collectors.
  changed_.wait(guard, [this] { return !collecting_; });
  collecting_ = true;
  ++ticks_;
  for (auto& [delay, ring] : rings_) {
    ring.current = (ring.current + 1) % ring.slots.size();
    batch_ = std::move(ring.slots[ring.current]);
    ring.slots[ring.current].clear();
    collectBatch(guard);
  }
  for (auto& [delay, entry] : arrivedDuringTick_) place(delay, std::move(entry));
  arrivedDuringTick_.clear();
  collecting_ = false;
  changed_.notify_all();
}

void SipTransactionGC::collectBatch(std::unique_lock<std::mutex>& guard) {
  while (!batch_.empty()) {
    Entry entry = std::move(batch_.back());
    batch_.pop_back();
    // Tells purge which store is being worked on while lock_ is down.
    inFlight_ = entry.store;
    guard.unlock();
    release(entry);
    // The collector's share is dropped before relocking, so a last reference is freed outside
    // lock_.
    entry.container.reset();
    guard.lock();
    inFlight_ = nullptr;
    changed_.notify_all();
  }
}

void SipTransactionGC::release(const Entry& entry) {
  if (entry.store) entry.store->release(*entry.container);
}

void SipTransactionGC::purge(const SipTransactionDB* store) {
  if (!store) return;
  std::vector<Entry> dropped;  // freed after the lock is let go
  std::unique_lock guard(lock_);
  auto takeOut = [&](std::vector<Entry>& entries) {
    auto gone = std::stable_partition(entries.begin(), entries.end(),
                                      [store](const Entry& e) { return e.store != store; });
    std::move(gone, entries.end(), std::back_inserter(dropped));
    entries.erase(gone, entries.end());
  };
  for (auto& [delay, ring] : rings_) {
    for (auto& slot : ring.slots) takeOut(slot);
  }
  // A tick may be part-way through batch_, so its remaining entries are taken back too.
  takeOut(batch_);
  for (auto it = arrivedDuringTick_.begin(); it != arrivedDuringTick_.end();) {
    if (it->second.store == store) {
      dropped.push_back(std::move(it->second));
      it = arrivedDuringTick_.erase(it);
    } else {
      ++it;
    }
  }
  // A release for this store may already be running unlocked; waiting for it ends every later use
  // of the store.
  changed_.wait(guard, [this, store] { return inFlight_ != store; });
}

std::size_t SipTransactionGC::pending() const {
  std::lock_guard guard(lock_);
  std::size_t n = batch_.size() + arrivedDuringTick_.size();
  for (const auto& [delay, ring] : rings_) {
    for (const auto& slot : ring.slots) n += slot.size();
  }
  return n;
}

void SipTransactionGC::run(std::chrono::milliseconds period) {
  auto next = std::chrono::steady_clock::now() + period;
  std::unique_lock guard(lock_);
  // wait_until returns true only once stopping_ is set; a timeout falls through to a tick. With a
  // 1000 ms period and a tick that took 2500 ms, next lands in the past and is reset to now plus
  // 1000 ms.
  while (!changed_.wait_until(guard, next, [this] { return stopping_; })) {
    guard.unlock();
    tick();
    guard.lock();
    // A late tick moves the schedule rather than bringing the next ones in a burst.
    next += period;
    auto now = std::chrono::steady_clock::now();
    if (next < now) next = now + period;
  }
}

}  // namespace vx
