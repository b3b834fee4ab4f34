// The pointer watch on a real X display (Xvfb): pointer input made with xdotool, which goes
// through the XTEST extension as a device would, reaches the watch's thread as raw events. Raw
// events carry a device's own motion, so only relative moves and buttons make them: an absolute
// jump of the pointer is not one.
#include "desktop/gtk/XInputPointerWatch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vx::desktop::gtk {
namespace {

using namespace std::chrono_literals;

// A UI loop whose posted tasks the test runs on its own thread.
class TestLoop final : public UiLoop {
 public:
  void post(Task task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
  }
  void setTimer(TimerId, std::chrono::milliseconds, Task) override {}
  void killTimer(TimerId) override {}
  Clock::time_point now() const override { return Clock::now(); }
  void quit() override {}

  // Runs posted tasks until `done` holds or the deadline passes.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 10s) {
    auto end = Clock::now() + deadline;
    while (!done()) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait_until(lock, end, [this] { return !tasks_.empty(); })) return done();
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }
  void runPending() {
    runUntil([] { return false; }, 300ms);
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
};

void pointer(const std::string& command) {
  ASSERT_EQ(std::system(("xdotool " + command).c_str()), 0) << command;
}

// Puts the pointer beside the spot unseen, then moves it there as a mouse would.
void moveTo(int x, int y) { pointer("mousemove " + std::to_string(x - 1) + " " + std::to_string(y) + " mousemove_relative 1 0"); }

class XInputPointerWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    PointerWatch::Reports reports;
    reports.activity = [this] { ++activity_; };
    reports.edge = [this](EdgeKind kind) { edges_.push_back(kind); };
    reports.leftReleased = [this] { ++releases_; };
    ASSERT_TRUE(watch_.start(std::move(reports)));
  }

  TestLoop loop_;
  XInputPointerWatch watch_{loop_};
  int activity_ = 0;
  int releases_ = 0;
  std::vector<EdgeKind> edges_;
};

TEST_F(XInputPointerWatchTest, TheFirstMotionIsActivityAndClicksReportTheRelease) {
  moveTo(100, 100);
  EXPECT_TRUE(loop_.runUntil([this] { return activity_ == 1; })) << "the first event after start counts";
  moveTo(120, 100);
  pointer("click 1");
  EXPECT_TRUE(loop_.runUntil([this] { return releases_ == 1; }));
  EXPECT_EQ(activity_, 1) << "at most one activity report a minute";
  EXPECT_TRUE(edges_.empty()) << "no edge before the first edge report";
}

TEST_F(XInputPointerWatchTest, EdgeReportsFollowThePointerAgainstADockedToolbar) {
  // A toolbar docked right on the 1024 wide screen, its rectangle widened by 20 px.
  watch_.setEdge({1023, 704, 0, 1044, 768});
  struct Step {
    int x;
    EdgeKind expected;
  } steps[] = {{500, EdgeKind::Outside}, {1023, EdgeKind::AtEdge}, {900, EdgeKind::Inside}, {600, EdgeKind::Outside}};
  std::vector<EdgeKind> expected;
  for (const Step& step : steps) {
    moveTo(step.x, 300);
    expected.push_back(step.expected);
    EXPECT_TRUE(loop_.runUntil([&] { return edges_.size() >= expected.size(); })) << step.x;
  }
  loop_.runPending();
  EXPECT_EQ(edges_, expected);
}

TEST_F(XInputPointerWatchTest, NothingIsReportedAfterStop) {
  moveTo(300, 300);
  ASSERT_TRUE(loop_.runUntil([this] { return activity_ == 1; }));
  watch_.setEdge({1023, 704, 0, 1044, 768});
  watch_.stop();
  moveTo(1023, 200);
  pointer("click 1");
  loop_.runPending();
  EXPECT_TRUE(edges_.empty());
  EXPECT_EQ(releases_, 0);
}

}  // namespace
}  // namespace vx::desktop::gtk
