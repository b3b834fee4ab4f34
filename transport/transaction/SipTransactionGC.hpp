#pragma once
// SipTransactionGC: the delayed collector of transaction containers.
//
// One ring per delay d with d + 2 slots; each tick advances every ring by one slot and collects
// what that slot holds, so a container handed over with delay d goes d + 2 ticks later. Collecting
// takes the container out of its store item (under the store's lock, never under the collector's)
// and drops the collector's share of it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/transaction/SipMsgContainer.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

class SipTransactionGC {
 public:
  // The process-wide collector, made on first use.
  static SipTransactionGC& instance();

  // Ticks on a thread of its own; with a tick of zero there is no thread and the owner calls tick().
  explicit SipTransactionGC(std::chrono::milliseconds tick = transaction::kCollectorTick);
  // Stops and joins the thread, then collects everything left.
  ~SipTransactionGC();
  SipTransactionGC(const SipTransactionGC&) = delete;
  SipTransactionGC& operator=(const SipTransactionGC&) = delete;

  // Ignored for no container or one already handed over.
  void collect(const SipMsgContainerPtr& container, int delaySeconds);
  void tick();
  // Takes back every container of a store that is going away, and waits while one of them is
  // being collected; afterwards the collector never touches that store again.
  void purge(const SipTransactionDB* store);

  // Containers waiting in the rings.
  std::size_t pending() const;
  // Ticks made so far: the collector's clock, which stores measure their delays against.
  std::uint64_t ticks() const { return ticks_.load(); }

 private:
  struct Entry {
    SipMsgContainerPtr container;
    SipTransactionDB* store;  // the owner store when handed over
  };
  struct Ring {
    std::vector<std::vector<Entry>> slots;
    std::size_t current = 0;
  };

  void run(std::chrono::milliseconds period);
  void place(int delaySeconds, Entry entry);  // lock_ held
  // With the lock held on entry and exit; releases it around each collection.
  void collectBatch(std::unique_lock<std::mutex>& guard);
  static void release(const Entry& entry);

  mutable std::mutex lock_;
  std::condition_variable changed_;   // stop requests and the end of an in-flight collection
  std::map<int, Ring> rings_;         // guarded by lock_; by delay
  std::vector<Entry> batch_;          // guarded by lock_: taken from a slot, not yet collected
  // Guarded by lock_: handed over while a tick runs, placed once it is done, so that a ring the
  // tick has yet to move does not cut their delay short by one.
  std::vector<std::pair<int, Entry>> arrivedDuringTick_;
  const SipTransactionDB* inFlight_ = nullptr;  // guarded by lock_: the store being worked on
  bool collecting_ = false;           // guarded by lock_
  bool stopping_ = false;             // guarded by lock_
  std::atomic<std::uint64_t> ticks_{0};
  std::thread thread_;
};

}  // namespace vx
