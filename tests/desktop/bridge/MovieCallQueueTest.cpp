// Calls into the main page wait for the UI loop, and reach the page only once it is ready.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "desktop/core/bridge/FlashCall.hpp"
#include "desktop/core/bridge/MovieCallQueue.hpp"
#include "tests/desktop/bridge/BridgeFakes.hpp"

namespace vx::bridge {
namespace {

using test::Log;

// A UI loop run by hand.
struct ManualLoop {
  // Tasks run in the order they were posted. A task posted while runAll is running is also run
  // before it returns, because the loop checks for emptiness again each time.
  std::deque<std::function<void()>> tasks;
  void post(std::function<void()> task) { tasks.push_back(std::move(task)); }
  void runAll() {
    while (!tasks.empty()) {
      // Each task is moved out and popped before it runs, so a task that posts more work cannot
      // invalidate the element it is running from.
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
};

// Records every request, even when it then reports failure; ready() is read whenever the queue
// consults it.
struct FakePage final : MainMovie {
  bool isReady = false;
  bool fails = false;
  Log received;
  bool ready() const override { return isReady; }
  bool callFunction(const std::string& request) override {
    received.push_back(request);
    return !fails;
  }
};

struct QueueFixture : ::testing::Test {
  ManualLoop loop;
  FakePage page;
  Log log;
  test::FakeBoxes boxes{log};
  // The queue gets a posting function rather than the loop itself, so each test decides when
  // queued calls run. It is declared after the fakes it uses, so it is built after them and
  // destroyed before them.
  MovieCallQueue queue{[this](std::function<void()> t) { loop.post(std::move(t)); }, page, boxes};
};

TEST_F(QueueFixture, CallsWaitForTheLoopAndKeepTheirOrder) {
  page.isReady = true;
  queue.callMovie("<invoke name=\"a\"></invoke>");
  queue.callMovie("<invoke name=\"b\"></invoke>");
  // callMovie only posts a task; nothing reaches the page until the loop runs.
  EXPECT_TRUE(page.received.empty());
  loop.runAll();
  EXPECT_EQ(page.received, (Log{"<invoke name=\"a\"></invoke>", "<invoke name=\"b\"></invoke>"}));
  EXPECT_TRUE(log.empty());
}

// The page is not ready when the call is delivered, so the call is discarded then rather than
// held; readiness later brings nothing.
TEST_F(QueueFixture, CallsBeforeThePageIsReadyAreDropped) {
  queue.callMovie("<invoke name=\"early\"></invoke>");
  loop.runAll();
  page.isReady = true;
  loop.runAll();
  EXPECT_TRUE(page.received.empty());
}

// Readiness when the call is posted does not matter; only readiness when the loop delivers it
// counts.
TEST_F(QueueFixture, ReadinessIsJudgedWhenTheCallIsDelivered) {
  queue.callMovie("<invoke name=\"x\"></invoke>");
  page.isReady = true;
  loop.runAll();
  EXPECT_EQ(page.received.size(), 1u);
}

// callNow delivers without going through the loop. A false return from the page shows a box whose
// text holds the whole request.
TEST_F(QueueFixture, AFailedCallIsReportedWithTheWholeRequest) {
  page.isReady = true;
  page.fails = true;
  queue.callNow("<invoke name=\"onClose\"></invoke>");
  EXPECT_EQ(log, Log{"box[main,Flash call error,0] Function call <invoke name=\"onClose\"></invoke> unsuccessful"});
}

// The posted task outlives its queue on the loop; running it afterwards must deliver nothing.
TEST_F(QueueFixture, CallsLeftOnTheLoopAfterTheQueueIsGoneAreDropped) {
  page.isReady = true;
  {
    MovieCallQueue shortLived{[this](std::function<void()> t) { loop.post(std::move(t)); }, page, boxes};
    shortLived.callMovie("<invoke name=\"late\"></invoke>");
  }
  loop.runAll();
  EXPECT_TRUE(page.received.empty());
}

// A page call that closes a window queues its call into the main page: it reaches the page
// only after the page's own call has returned.
TEST_F(QueueFixture, APageCallNeverReachesThePageWhileItRuns) {
  page.isReady = true;
  test::FakeProgram p;
  p.windows.markOpen("vmSearch");
  BridgeContext context{p.boxes, queue, p.state, &p.mainFrame, &p.windows, &p.phone};
  // Closing the search page makes the main page receive flexOnClose with the window's name, but
  // only once the loop runs, after onFlashCall has returned.
  onFlashCall("<invoke name=\"onClose\"></invoke>", MovieKind::Search, context, &p.searchHost);
  EXPECT_TRUE(page.received.empty());
  loop.runAll();
  EXPECT_EQ(page.received, Log{"<invoke name=\"flexOnClose\"><arguments><string>vmSearch</string></arguments></invoke>"});
}

}  // namespace
}  // namespace vx::bridge
