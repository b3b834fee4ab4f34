#pragma once
// A UI loop on a clock the test moves: posted tasks run when the test lets time pass, timers
// fire at their due times in order.
#include <deque>
#include <map>
#include <memory>

#include "desktop/core/ports/UiLoop.hpp"
#include "tests/desktop/support/Journal.hpp"

namespace vx::desktop::test {

class FakeUiLoop final : public UiLoop {
 public:
  explicit FakeUiLoop(Journal* journal = nullptr) : journal_(journal) {}

  void post(Task task) override { posted_.push_back(std::move(task)); }
  void setTimer(TimerId id, std::chrono::milliseconds interval, Task tick) override {
    if (journal_) journal_->add("setTimer " + std::to_string(id));
    timers_[id] = Timer{interval, now_ + interval, std::make_shared<Task>(std::move(tick))};
  }
  void killTimer(TimerId id) override {
    if (timers_.erase(id) && journal_) journal_->add("killTimer " + std::to_string(id));
  }
  Clock::time_point now() const override { return now_; }
  void quit() override {
    quit_ = true;
    if (journal_) journal_->add("quit");
  }

  bool quitCalled() const { return quit_; }
  bool timerRunning(TimerId id) const { return timers_.count(id) != 0; }
  std::chrono::milliseconds timerInterval(TimerId id) const { return timers_.at(id).interval; }
  // Time until timer `id` fires next.
  std::chrono::milliseconds timeToTimer(TimerId id) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(timers_.at(id).due - now_);
  }

  void runPosted() {
    while (!posted_.empty()) {
      Task task = std::move(posted_.front());
      posted_.pop_front();
      task();
    }
  }

  // Runs everything due within `span`, posted tasks first at each step.
  void advance(std::chrono::milliseconds span) {
    Clock::time_point end = now_ + span;
    runPosted();
    while (true) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) next = it;
      }
      if (next == timers_.end()) break;
      now_ = next->second.due;
      next->second.due += next->second.interval;
      std::shared_ptr<Task> task = next->second.task;
      (*task)();
      runPosted();
    }
    now_ = end;
  }

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    Clock::time_point due;
    std::shared_ptr<Task> task;
  };
  Journal* journal_;
  Clock::time_point now_{};
  std::deque<Task> posted_;
  std::map<TimerId, Timer> timers_;
  bool quit_ = false;
};

}  // namespace vx::desktop::test
