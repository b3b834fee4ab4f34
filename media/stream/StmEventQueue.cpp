/*
 * Keeps one process-wide queue of reports and the thread that delivers them in posting order. Post
 * appends, and run takes the oldest report and calls its callback with the mutex released. The
 * counters posted_ and done_ let Flush wait for completion, and a generation number lets Stop end
 * the current thread.
 */
#include "media/stream/StmEventQueue.hpp"

#include <pthread.h>

#include <algorithm>

namespace vx::stm {

StmEventQueue& StmEventQueue::Instance() {
  static StmEventQueue queue;
  return queue;
}

void StmEventQueue::Start() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  // The thread captures its own generation; once Stop increments generation_, that thread leaves
  // its loop.
  thread_ = std::thread([this, generation = ++generation_] { run(generation); });
  threadId_ = thread_.get_id();
}

void StmEventQueue::Stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    ++generation_;
    // Dropped reports count as done, so Flush callers waiting for them return.
    done_ += queue_.size();
    queue_.clear();
    thread = std::move(thread_);
    threadId_ = {};
  }
  changed_.notify_all();
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();  // the last owner shut the engine down from a report: the thread ends on its own
  else
    thread.join();
}

void StmEventQueue::Post(std::uint64_t streamId, CVXStmCallback callback, void* owner, int event, long a, long b) {
  if (!callback) return;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    queue_.push_back({streamId, callback, owner, event, a, b});
    ++posted_;
  }
  changed_.notify_all();
}

void StmEventQueue::Purge(std::uint64_t streamId) {
  {
    std::lock_guard lock(mutex_);
    const auto before = queue_.size();
    std::erase_if(queue_, [&](const Report& r) { return r.streamId == streamId; });
    done_ += before - queue_.size();
  }
  changed_.notify_all();
}

void StmEventQueue::Flush() {
  std::unique_lock lock(mutex_);
  // On the events thread, waiting for reports queued behind the one being delivered would never
  // end.
  if (std::this_thread::get_id() == threadId_) return;
  // A snapshot: reports posted after this point do not extend the wait.
  const std::uint64_t target = posted_;
  changed_.wait(lock, [&] { return !running_ || done_ >= target; });
}

bool StmEventQueue::OnEventsThread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == threadId_;
}

void StmEventQueue::run(std::uint64_t generation) {
  pthread_setname_np(pthread_self(), "VXStm events");
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return generation != generation_ || !queue_.empty(); });
    if (generation != generation_) break;
    const Report report = queue_.front();
    queue_.pop_front();
    // The callback runs unlocked so an owner can Post, Purge or Flush from it; done_ rises only
    // after it returns, so Flush covers finished deliveries.
    lock.unlock();
    report.callback(report.owner, report.event, report.a, report.b);
    lock.lock();
    ++done_;
    changed_.notify_all();
  }
}

}  // namespace vx::stm
