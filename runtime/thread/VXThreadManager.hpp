#pragma once
// The process-wide pool of recycled worker threads, fed from one task queue.
//
// Every Run queues one task and wakes one idle thread, or a new one while the pool is below
// kMaxThreads; a woken thread takes the oldest queued tasks until none is left, so at the bound
// tasks wait for the next thread that finishes. Threads are never trimmed while the process runs.
//
// Process-wide runtime objects (this pool, the event pool, the timer thread) are made on first
// use and never destroyed: pool threads may still run while the process exits, so nothing they
// reach may go away under them. Threads end only through DestroyAll.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Export.hpp"
#include "runtime/thread/Priority.hpp"

namespace vx {

using VXTaskFunction = void (*)(void* argument);

class VXThread;

class VX_EXPORT VXThreadManager {
 public:
  static VXThreadManager& Instance();

  // The bound of the pool: tasks that block (a callback waiting for a lock) cannot make it grow
  // without end.
  static constexpr std::size_t kMaxThreads = 64;

  void Run(VXTaskFunction function, void* argument, int priority = kPriorityNormal);
  // Ends every thread, waiting for running tasks to return; tasks still queued then run on the
  // calling thread. Due time-outs wait until it returns, and tasks started meanwhile join the
  // queue without waking a thread. Refused (with an assertion) on a pool thread.
  void DestroyAll();

  std::size_t ThreadCount() const;
  std::size_t IdleCount() const;

 private:
  friend class VXThread;
  struct Task {
    VXTaskFunction function;
    void* argument;
    int priority;
  };
  VXThreadManager();
  bool TakeTask(Task* task);
  // Puts the thread on the idle list, unless tasks are queued: then false, and it goes on.
  bool MarkIdle(VXThread* thread);
  // Runs the queued tasks on the calling thread until the queue is empty, then ends stopping_.
  void Drain();

  // Lock order: threadsMutex_ before queueMutex_. No task runs under either.
  mutable std::mutex threadsMutex_;
  std::vector<std::unique_ptr<VXThread>> threads_;  // guarded by threadsMutex_
  std::vector<VXThread*> idle_;                     // guarded by threadsMutex_
  std::mutex queueMutex_;
  std::deque<Task> queue_;                          // guarded by queueMutex_
  bool stopping_ = false;                           // guarded by queueMutex_; set under both
};

}  // namespace vx
