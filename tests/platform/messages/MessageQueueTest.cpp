/*
 * Tests a window-message style queue. Windows are created with a callback, records can be posted
 * to them from any thread, and DispatchPendingMessages or PumpMessage delivers the records in
 * posting order. A record may carry a free function, which the queue calls once whether the record
 * is delivered, discarded with its window or its thread, or refused on posting. An event
 * descriptor is readable while records are pending. Value messages replace a pending record of the
 * same window and number instead of queuing behind it.
 */
#include "platform/messages/MessageQueue.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace vx {
namespace {

constexpr UINT kTestMessage = WM_USER + 1;

// Counts the records whose heap data were freed.
std::atomic<int> gFreed{0};
void freeRecord(UINT, WPARAM, LPARAM lParam) {
  delete reinterpret_cast<int*>(lParam);
  // The counter is atomic because a free can run on another thread, such as one that is ending.
  ++gFreed;
}

LPARAM heapRecord(int value) { return reinterpret_cast<LPARAM>(new int(value)); }

class MessageQueueTest : public ::testing::Test {
 protected:
  // gFreed is shared by every test, so it is reset before each one.
  void SetUp() override { gFreed = 0; }
};

TEST_F(MessageQueueTest, RecordsFromSeveralThreadsArriveInPostingOrder) {
  std::vector<int> seen;
  HWND window = CreateMessageWindow([&](HWND, UINT, WPARAM wParam, LPARAM) {
    seen.push_back(static_cast<int>(wParam));
    return 0;
  });
  // Two threads take turns, so the posting order across threads is known.
  constexpr int kTurns = 200;
  // Each thread posts i only when turn equals i and then passes the turn on, so the even and odd
  // threads together post 0 to 199 in order.
  std::atomic<int> turn{0};
  auto poster = [&](int parity) {
    for (int i = parity; i < kTurns; i += 2) {
      while (turn.load() != i) std::this_thread::yield();
      PostMessage(window, kTestMessage, static_cast<WPARAM>(i), 0);
      turn.store(i + 1);
    }
  };
  std::thread even(poster, 0), odd(poster, 1);
  even.join();
  odd.join();
  // Both threads have finished, so one dispatch delivers all 200 records on this thread.
  EXPECT_EQ(DispatchPendingMessages(), static_cast<size_t>(kTurns));
  ASSERT_EQ(seen.size(), static_cast<size_t>(kTurns));
  for (int i = 0; i < kTurns; ++i) EXPECT_EQ(seen[i], i);
  DestroyWindow(window);
}

TEST_F(MessageQueueTest, TheQueueFreesEveryRecordWhetherDeliveredOrNot) {
  int delivered = 0;
  HWND window = CreateMessageWindow([&](HWND, UINT, WPARAM, LPARAM lParam) {
    delivered += *reinterpret_cast<int*>(lParam);
    return 0;
  });
  ASSERT_TRUE(PostMessage(window, kTestMessage, 0, heapRecord(5), freeRecord));
  EXPECT_TRUE(PumpMessage(1000));
  EXPECT_EQ(delivered, 5);
  // The record was freed exactly once, after it was delivered.
  EXPECT_EQ(gFreed, 1);

  // Pending records of a destroyed window are freed and never delivered.
  PostMessage(window, kTestMessage, 0, heapRecord(7), freeRecord);
  PostMessage(window, kTestMessage, 0, heapRecord(9), freeRecord);
  EXPECT_TRUE(DestroyWindow(window));
  // Destroying the window freed both pending records: 1 + 2 = 3.
  EXPECT_EQ(gFreed, 3);
  EXPECT_EQ(DispatchPendingMessages(), 0u);
  EXPECT_EQ(delivered, 5);

  // Posting to a window that no longer exists fails and frees the record.
  EXPECT_FALSE(PostMessage(window, kTestMessage, 0, heapRecord(1), freeRecord));
  // The refused record is still freed, so the count is 4.
  EXPECT_EQ(gFreed, 4);
  EXPECT_FALSE(IsWindow(window));
  // A second destroy of the same handle fails.
  EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(MessageQueueTest, PostingToAWindowWhoseThreadEndedFreesTheRecord) {
  // The window belongs to the async thread; the record left pending is freed when that thread
  // ends, so gFreed is 1 once get() returns.
  HWND window = std::async(std::launch::async, [] {
                  HWND w = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) { return LRESULT{0}; });
                  PostMessage(w, kTestMessage, 0, heapRecord(1), freeRecord);  // left pending at thread end
                  return w;
                }).get();
  EXPECT_EQ(gFreed, 1);
  // The window outlived its thread only as a handle, so posting to it fails and frees the record.
  EXPECT_FALSE(PostMessage(window, kTestMessage, 0, heapRecord(2), freeRecord));
  EXPECT_EQ(gFreed, 2);
  DestroyWindow(window);
}

TEST_F(MessageQueueTest, EventFdWakesAPollLoop) {
  int calls = 0;
  HWND window = CreateMessageWindow([&](HWND, UINT, WPARAM, LPARAM) { return ++calls; });
  pollfd fd{MessageQueueEventFd(), POLLIN, 0};
  // With a timeout of zero, poll returns at once; 0 means the descriptor is not readable.
  EXPECT_EQ(::poll(&fd, 1, 0), 0) << "readable with nothing posted";

  std::thread([&] { PostMessage(window, kTestMessage, 0, 0); }).join();
  // A post from another thread must make the descriptor readable within five seconds.
  ASSERT_EQ(::poll(&fd, 1, 5000), 1);
  EXPECT_EQ(DispatchPendingMessages(), 1u);
  EXPECT_EQ(calls, 1);
  fd.revents = 0;
  // revents was cleared before this call; once the queue is drained the descriptor must no longer
  // be readable.
  EXPECT_EQ(::poll(&fd, 1, 0), 0) << "still readable after the queue was drained";
  DestroyWindow(window);
}

TEST_F(MessageQueueTest, BlockingPumpWaitsForAPostFromAnotherThread) {
  std::atomic<int> calls{0};
  HWND window = CreateMessageWindow([&](HWND, UINT, WPARAM, LPARAM) { return LRESULT{++calls}; });
  // Nothing is pending, so the pump gives up after 10 ms and returns false.
  EXPECT_FALSE(PumpMessage(10));
  std::thread poster([&] { PostMessage(window, kTestMessage, 0, 0); });
  // INFINITE blocks until the poster's record arrives.
  EXPECT_TRUE(PumpMessage(INFINITE));
  poster.join();
  EXPECT_EQ(calls, 1);
  DestroyWindow(window);
}

// A value message takes the newest values in the place of a pending one of its window and
// number; once taken, the next one queues again. A window destroyed meanwhile does not disturb
// another window's pending values.
TEST_F(MessageQueueTest, PendingValueMessagesTakeTheNewestValuesInTheirPlace) {
  std::vector<std::pair<UINT, WPARAM>> seen;
  auto record = [&](HWND, UINT message, WPARAM wParam, LPARAM) {
    seen.emplace_back(message, wParam);
    return 0;
  };
  HWND levels = CreateMessageWindow(record);
  HWND doomed = CreateMessageWindow(record);
  ASSERT_TRUE(PostValueMessage(doomed, kTestMessage, 1, 0));
  ASSERT_TRUE(PostValueMessage(levels, kTestMessage, 1, 0));
  // A plain post between value messages keeps its place in the order.
  ASSERT_TRUE(PostMessage(levels, kTestMessage + 1, 10, 0));
  ASSERT_TRUE(PostValueMessage(levels, kTestMessage + 2, 1, 0));
  std::thread poster([&] {
    // Values 2 to 500 each replace the pending value message, so its single record ends up
    // carrying 500 at its first position.
    for (WPARAM v = 2; v <= 500; ++v) PostValueMessage(levels, kTestMessage, v, 0);
  });
  poster.join();
  // The doomed window's pending value is dropped and leaves the levels window's records untouched.
  DestroyWindow(doomed);
  ASSERT_TRUE(PostValueMessage(levels, kTestMessage + 2, 2, 0));
  // Three records arrive in their first-queued order: the value 500, the plain 10, then the value
  // replaced by 2.
  EXPECT_EQ(DispatchPendingMessages(), 3u);
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{kTestMessage, 500}, {kTestMessage + 1, 10},
                                                         {kTestMessage + 2, 2}}));
  // The earlier value was already delivered, so this one queues as a new record.
  ASSERT_TRUE(PostValueMessage(levels, kTestMessage, 501, 0));
  EXPECT_EQ(DispatchPendingMessages(), 1u);
  EXPECT_EQ(seen.back(), (std::pair<UINT, WPARAM>{kTestMessage, 501}));
  DestroyWindow(levels);
}

}  // namespace
}  // namespace vx
