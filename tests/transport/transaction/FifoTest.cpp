// The timer queue: order of ready and delayed items, blocking, time-outs and shutdown.
#include "transport/transaction/Fifo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "transport/transaction/TimeVal.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(TimeValTest, AddsAndOrdersAcrossTheSecond) {
  TimeVal a(900ms);
  TimeVal sum = a + TimeVal(250ms);
  EXPECT_EQ(sum.seconds(), 1);
  EXPECT_EQ(sum.microseconds(), 150000);
  EXPECT_LT(a, sum);
  EXPECT_EQ(TimeVal(-5ms), TimeVal());
  TimeVal now = TimeVal::now();
  EXPECT_LE(now, TimeVal::now());
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>((now + TimeVal(1500ms)).toTimePoint() -
                                                                  now.toTimePoint()),
            1500ms);
}

TEST(FifoTest, ReadyItemsComeFirstInFirstOut) {
  Fifo<int> fifo;
  for (int i = 1; i <= 3; ++i) fifo.add(i);
  EXPECT_EQ(fifo.size(), 3u);
  EXPECT_TRUE(fifo.messageAvailable());
  EXPECT_EQ(fifo.getNext(), 1);
  EXPECT_EQ(fifo.getNext(), 2);
  EXPECT_EQ(fifo.getNext(), 3);
  EXPECT_FALSE(fifo.messageAvailable());
}

TEST(FifoTest, DelayedItemsComeInDueOrderBehindReadyOnes) {
  Fifo<int> fifo;
  fifo.addDelayMs(30, 30ms);
  fifo.addDelayMs(10, 10ms);
  fifo.addDelayMs(11, 10ms);  // same due time: order of adding
  fifo.add(0);
  EXPECT_EQ(fifo.size(), 4u);
  std::vector<int> order;
  for (int i = 0; i < 4; ++i) order.push_back(*fifo.getNext());
  EXPECT_EQ(order, (std::vector<int>{0, 10, 11, 30}));
}

TEST(FifoTest, ADelayedItemIsNotReadyBeforeItsTime) {
  Fifo<int> fifo;
  auto start = Clock::now();
  fifo.addDelayMs(7, 80ms);
  EXPECT_FALSE(fifo.messageAvailable());
  EXPECT_EQ(fifo.getNext(), 7);
  EXPECT_GE(Clock::now() - start, 80ms);
}

TEST(FifoTest, WaitsEndAtTheirTimeOutEmpty) {
  Fifo<int> fifo;
  fifo.addDelayMs(1, 10s);
  auto start = Clock::now();
  EXPECT_EQ(fifo.getNext(20ms), std::nullopt);
  EXPECT_FALSE(fifo.block(20ms));
  EXPECT_GE(Clock::now() - start, 40ms);
  EXPECT_FALSE(fifo.block(0ms));
  fifo.add(2);
  EXPECT_TRUE(fifo.block(0ms));
  EXPECT_EQ(fifo.getNext(0ms), 2);
}

TEST(FifoTest, AWaiterWakesForAnEarlierTimerAddedLater) {
  Fifo<int> fifo;
  fifo.addDelayMs(1, 60s);
  std::optional<int> got;
  std::thread waiter([&] { got = fifo.getNext(); });
  fifo.addDelayMs(2, 10ms);
  waiter.join();  // would hang for a minute if the waiter slept for the first timer
  EXPECT_EQ(got, 2);
}

TEST(FifoTest, ShutdownWakesWaitersAndRefusesAdds) {
  Fifo<std::unique_ptr<int>> fifo;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (!fifo.getNext()) ++woken;
    });
  }
  fifo.shutdown();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_TRUE(fifo.isShutdown());
  fifo.add(std::make_unique<int>(1));
  fifo.addDelayMs(std::make_unique<int>(2), 1ms);
  EXPECT_EQ(fifo.size(), 0u);
  EXPECT_EQ(fifo.getNext(), std::nullopt);
}

TEST(FifoTest, ManyProducersOneConsumerLoseNothing) {
  Fifo<int> fifo;
  constexpr int kPerProducer = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([&fifo, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        if (i % 3 == 0) {
          fifo.addDelayMs(p * kPerProducer + i, 1ms);
        } else {
          fifo.add(p * kPerProducer + i);
        }
      }
    });
  }
  std::vector<bool> seen(3 * kPerProducer, false);
  for (int n = 0; n < 3 * kPerProducer; ++n) {
    auto item = fifo.getNext(10s);
    ASSERT_TRUE(item);
    ASSERT_FALSE(seen[*item]);
    seen[*item] = true;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(fifo.size(), 0u);
}

}  // namespace
}  // namespace vx
