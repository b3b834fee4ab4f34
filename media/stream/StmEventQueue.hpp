#pragma once
// The thread that carries stream reports to the streams' owners. Engine callbacks run under the stream
// lock; the owner (a call dialog) takes the user agent lock, which is taken before stream locks. So the
// report is queued here and delivered on the "VXStm events" thread with no stream lock held, in the
// order the engine reported, stream by stream.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "media/stream/CVXStm.hpp"

namespace vx::stm {

class StmEventQueue {
 public:
  static StmEventQueue& Instance();

  void Start();
  // Drops what is queued and joins the thread (not from the thread itself).
  void Stop();
  void Post(std::uint64_t streamId, CVXStmCallback callback, void* owner, int event, long a, long b);
  // Drops the stream's queued reports; one already taken off the queue may still be delivered, so an
  // owner that can go away looks itself up when called.
  void Purge(std::uint64_t streamId);
  // Waits until everything posted so far was delivered (returns at once on the events thread).
  void Flush();
  bool OnEventsThread() const;

 private:
  struct Report {
    std::uint64_t streamId;
    CVXStmCallback callback;
    void* owner;
    int event;
    long a;
    long b;
  };
  void run(std::uint64_t generation);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Report> queue_;   // guarded by mutex_
  bool running_ = false;       // guarded by mutex_
  std::uint64_t generation_ = 0;  // guarded by mutex_: a thread runs while its generation is current
  std::uint64_t posted_ = 0;   // guarded by mutex_: reports ever queued
  std::uint64_t done_ = 0;     // guarded by mutex_: reports delivered or dropped
  std::thread thread_;         // started and joined by the engine's first Init and last Shutdown
  std::thread::id threadId_;   // guarded by mutex_
};

}  // namespace vx::stm
