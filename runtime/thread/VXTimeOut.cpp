#include "runtime/thread/VXTimeOut.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/log/Assert.hpp"
#include "runtime/log/Log.hpp"
#include "runtime/thread/VXThreadManager.hpp"

namespace vx {

using Clock = std::chrono::steady_clock;

namespace detail {

struct TimeOutCore {
  explicit TimeOutCore(VXTimeOut* timeOut) : owner(timeOut) {}

  VXTimeOut* const owner;
  std::mutex state;  // the state lock: guards every field below
  std::condition_variable callbacksDone;
  std::uint64_t generation = 0;  // bumped by every Start and Cancel; stale deadlines carry an old one
  bool armed = false;
  bool dying = false;  // set by destruction: nothing may arm the time-out again
  bool detached = false;  // destruction does not wait for running callbacks
  int running = 0;  // callbacks handed to the pool (running or pending) and not yet returned
  bool executing = false;  // a callback of this time-out is with the pool; the next ones wait in pending
  std::deque<std::pair<VXTimeOut::Callback, void*>> pending;  // due while one ran: run after it, in order
  VXTimeOut::Callback callback = nullptr;
  void* userData = nullptr;
  int priority = kPriorityNormal;
  std::vector<const VXLock*> callbackLocks;  // every VXLock a callback asked for (debug builds)
};

}  // namespace detail

namespace {

using detail::TimeOutCore;
using TimerKey = std::pair<Clock::time_point, std::uint64_t>;  // deadline, then arming order
constexpr const char* kTimerThreadName = "vx-timer";
constexpr const char* kChannel = "Thread";

// The callback currently running on this thread, so that destruction inside it does not wait for itself.
thread_local TimeOutCore* tFiring = nullptr;

struct FireTask {
  std::shared_ptr<TimeOutCore> core;
  VXTimeOut::Callback callback;
  void* userData;
};

void recordCallbackLock(void* context, const VXLock* lock) {
  auto* core = static_cast<TimeOutCore*>(context);
  std::lock_guard guard(core->state);
  if (std::find(core->callbackLocks.begin(), core->callbackLocks.end(), lock) == core->callbackLocks.end()) {
    core->callbackLocks.push_back(lock);
  }
}

// Runs the callback, then those of the same time-out that fell due meanwhile, one after another.
void runCallback(void* argument) {
  std::unique_ptr<FireTask> task(static_cast<FireTask*>(argument));
  TimeOutCore& core = *task->core;
  for (;;) {
    TimeOutCore* outer = std::exchange(tFiring, &core);
    if (detail::kTrackLocks) detail::SetLockRecorder(recordCallbackLock, &core);
    task->callback(task->userData, core.owner);
    if (detail::kTrackLocks) detail::SetLockRecorder(outer ? recordCallbackLock : nullptr, outer);
    tFiring = outer;
    std::lock_guard guard(core.state);
    --core.running;
    core.callbacksDone.notify_all();
    if (core.pending.empty()) {
      core.executing = false;
      return;
    }
    std::tie(task->callback, task->userData) = core.pending.front();
    core.pending.pop_front();
  }
}

// Decides under the state lock whether this deadline still counts, and if so hands the callback to the pool.
void fire(const std::shared_ptr<TimeOutCore>& core, std::uint64_t generation) {
  auto task = std::make_unique<FireTask>();
  int priority;
  {
    std::lock_guard guard(core->state);
    if (!core->armed || core->generation != generation) return;
    core->armed = false;  // idle again before the callback, so it may Start itself
    ++core->running;
    if (core->executing) {  // callbacks of one time-out never overlap, and keep their order
      core->pending.emplace_back(core->callback, core->userData);
      return;
    }
    core->executing = true;
    *task = FireTask{core, core->callback, core->userData};
    priority = core->priority;
  }
  VXThreadManager::Instance().Run(runCallback, task.release(), priority);
}

// One thread that sleeps until the earliest deadline of every armed time-out.
class TimerService {
 public:
  // Never destroyed, like every process-wide runtime object: its thread may still run at exit.
  static TimerService& Instance() {
    static TimerService* instance = [] {
      auto* service = new TimerService;
      gService.store(service, std::memory_order_release);
      return service;
    }();
    return *instance;
  }
  static TimerService* IfCreated() { return gService.load(std::memory_order_acquire); }

  // Stops handing due callbacks to the pool, after the ones being handed over now.
  void Pause() {
    std::unique_lock lock(mutex_);
    ++paused_;
    idle_.wait(lock, [&] { return !dispatching_; });
  }
  void Resume() {
    {
      std::lock_guard guard(mutex_);
      --paused_;
    }
    wake_.notify_one();
  }

  TimerKey Add(DWORD delayMs, std::shared_ptr<TimeOutCore> core, std::uint64_t generation) {
    std::lock_guard guard(mutex_);
    TimerKey key{Clock::now() + std::chrono::milliseconds(delayMs), nextOrder_++};
    bool earliest = deadlines_.empty() || key < deadlines_.begin()->first;
    deadlines_.emplace(key, Entry{std::move(core), generation});
    if (earliest) wake_.notify_one();
    return key;
  }

  void Remove(const TimerKey& key) {
    std::lock_guard guard(mutex_);
    deadlines_.erase(key);
  }

 private:
  struct Entry {
    std::shared_ptr<TimeOutCore> core;
    std::uint64_t generation;
  };

  TimerService() {
    VXThreadManager::Instance();  // the pool must outlive this thread, which feeds it
    thread_ = std::thread([this] { Loop(); });
    pthread_setname_np(thread_.native_handle(), kTimerThreadName);
  }

  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (deadlines_.empty() || paused_ > 0) {
        wake_.wait(lock);
        continue;
      }
      auto due = deadlines_.begin()->first.first;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      std::vector<Entry> ready;
      auto now = Clock::now();
      while (!deadlines_.empty() && deadlines_.begin()->first.first <= now) {
        ready.push_back(std::move(deadlines_.begin()->second));
        deadlines_.erase(deadlines_.begin());
      }
      dispatching_ = true;
      lock.unlock();
      for (const Entry& entry : ready) fire(entry.core, entry.generation);
      lock.lock();
      dispatching_ = false;
      idle_.notify_all();
    }
  }

  static inline std::atomic<TimerService*> gService{nullptr};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;         // dispatching_ went false
  std::map<TimerKey, Entry> deadlines_;  // guarded by mutex_
  std::uint64_t nextOrder_ = 0;          // guarded by mutex_
  int paused_ = 0;                       // guarded by mutex_: live TimerDispatchPauses
  bool dispatching_ = false;             // guarded by mutex_: due callbacks being handed over
  std::thread thread_;
};

// Destruction cancels callbacks that fell due but have not begun, as it cancels an armed deadline.
void DropPending(TimeOutCore& core) {
  core.running -= static_cast<int>(core.pending.size());
  core.pending.clear();
}

// Reports a destruction that will wait for a callback while holding a lock that callback takes.
void reportWaitUnderCallbackLock(const std::vector<const VXLock*>& callbackLocks) {
  const auto& held = detail::HeldLocks();
  bool deadlocks = std::any_of(held.begin(), held.end(), [&](const VXLock* lock) {
    return std::find(callbackLocks.begin(), callbackLocks.end(), lock) != callbackLocks.end();
  });
  if (!deadlocks) return;
  Log(kChannel, LOG_ERROR, "VXTimeOut destroyed under a lock its callback takes: detach it first");
  VX_ASSERT(false);
}

}  // namespace

namespace detail {
TimerDispatchPause::TimerDispatchPause() {
  if (TimerService* service = TimerService::IfCreated()) service->Pause();
}
TimerDispatchPause::~TimerDispatchPause() {
  if (TimerService* service = TimerService::IfCreated()) service->Resume();
}
}  // namespace detail

// The timer service is made first, so that it outlives every time-out, static ones included.
VXTimeOut::VXTimeOut() : core_(std::make_shared<TimeOutCore>(this)) { TimerService::Instance(); }

VXTimeOut::~VXTimeOut() {
  {
    VXLockHolder holder(lock_);
    bool wasArmed;
    {
      std::lock_guard guard(core_->state);
      core_->dying = true;  // a callback running now cannot re-arm it
      wasArmed = std::exchange(core_->armed, false);
      ++core_->generation;
      DropPending(*core_);
    }
    if (wasArmed) TimerService::Instance().Remove(armedKey_);
  }
  int own = tFiring == core_.get() ? 1 : 0;
  std::vector<const VXLock*> callbackLocks;
  {
    std::lock_guard guard(core_->state);
    if (core_->detached) return;
    if (own == 0) callbackLocks = core_->callbackLocks;
  }
  reportWaitUnderCallbackLock(callbackLocks);  // the assertion routine must not run under the state lock
  std::unique_lock guard(core_->state);
  core_->callbacksDone.wait(guard, [&] { return core_->running <= own; });
}

void VXTimeOut::Detach() {
  VXLockHolder holder(lock_);
  bool wasArmed;
  {
    std::lock_guard guard(core_->state);
    core_->dying = true;
    core_->detached = true;
    wasArmed = std::exchange(core_->armed, false);
    ++core_->generation;
    DropPending(*core_);
  }
  if (wasArmed) TimerService::Instance().Remove(armedKey_);
}

bool VXTimeOut::Start(DWORD delayMs, Callback callback, void* userData, int priority) {
  VXLockHolder holder(lock_);
  Cancel();
  std::uint64_t generation;
  {
    std::lock_guard guard(core_->state);
    if (core_->dying) return true;
    core_->callback = callback;
    core_->userData = userData;
    core_->priority = priority;
    core_->armed = true;
    generation = ++core_->generation;
  }
  armedKey_ = TimerService::Instance().Add(delayMs, core_, generation);
  return true;
}

bool VXTimeOut::Cancel() {
  VXLockHolder holder(lock_);
  {
    std::lock_guard guard(core_->state);
    if (!core_->armed) return false;
    core_->armed = false;
    ++core_->generation;
  }
  TimerService::Instance().Remove(armedKey_);
  return true;
}

bool VXTimeOut::IsArmed() const {
  std::lock_guard guard(core_->state);
  return core_->armed;
}

}  // namespace vx
