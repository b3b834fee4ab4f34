// The delayed collector: d + 2 ticks per delay, what collecting does to a store, and teardown
// with containers still pending.
#include "transport/transaction/SipTransactionGC.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/transaction/TransactionTestSupport.hpp"
#include "transport/transaction/SipSentRequestDB.hpp"
#include "transport/transaction/SipSentResponseDB.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kManual{0};

TEST(SipTransactionGCTest, FreesAContainerDPlusTwoTicksAfterItIsHandedOver) {
  for (int delay : {0, 1, 35}) {
    SipTransactionGC collector(kManual);
    auto container = std::make_shared<SipMsgContainer>();
    std::weak_ptr<SipMsgContainer> watch = container;
    collector.collect(container, delay);
    container.reset();
    for (int tick = 1; tick < delay + 2; ++tick) {
      collector.tick();
      ASSERT_FALSE(watch.expired()) << "delay " << delay << " freed at tick " << tick;
    }
    collector.tick();
    EXPECT_TRUE(watch.expired()) << "delay " << delay;
    EXPECT_EQ(collector.pending(), 0u);
  }
}

TEST(SipTransactionGCTest, TakesAContainerOnceAndIgnoresNone) {
  SipTransactionGC collector(kManual);
  auto container = std::make_shared<SipMsgContainer>();
  collector.collect(container, 0);
  collector.tick();
  collector.collect(container, 5);  // already handed over: stays in its first ring
  collector.collect(nullptr, 0);
  EXPECT_EQ(collector.pending(), 1u);
  EXPECT_TRUE(container->isCollected());
  collector.tick();
  EXPECT_EQ(collector.pending(), 0u);
}

TEST(SipTransactionGCTest, TicksOnItsOwnThreadAtItsPeriod) {
  constexpr auto kTick = 20ms;
  SipTransactionGC collector(kTick);
  for (int delay : {0, 2}) {
    auto container = std::make_shared<SipMsgContainer>();
    std::weak_ptr<SipMsgContainer> watch = container;
    auto start = Clock::now();
    collector.collect(container, delay);
    container.reset();
    ASSERT_TRUE(test::waitFor([&] { return watch.expired(); }));
    // Handed over within a tick, so at least d + 1 whole periods pass before it goes.
    EXPECT_GE(Clock::now() - start, kTick * (delay + 1)) << "delay " << delay;
  }
}

TEST(SipTransactionGCTest, CollectingEmptiesTheItemAndRemovesItFromItsStore) {
  SipTransactionGC collector(kManual);
  SipSentRequestDB store(collector);
  std::string options = test::withMethod(test::readTransactionFixture("register.sip"), "OPTIONS");
  SipMsgContainerPtr request = store.processSend(test::decodeText(options));
  ASSERT_EQ(store.transactionCount(), 1u);
  collector.collect(request, 0);
  collector.tick();
  EXPECT_EQ(store.transactionCount(), 1u);
  collector.tick();
  EXPECT_EQ(store.transactionCount(), 0u);
  EXPECT_EQ(request->getOwner(), nullptr);
}

TEST(SipTransactionGCTest, DestroyingTheCollectorFreesWhatIsLeft) {
  std::weak_ptr<SipMsgContainer> watch;
  {
    SipTransactionGC collector(kManual);
    auto container = std::make_shared<SipMsgContainer>();
    watch = container;
    collector.collect(container, 35);
  }
  EXPECT_TRUE(watch.expired());
}

// A store going away while the collector still holds its containers, and while another thread
// keeps the store busy: the collector must neither touch the freed store nor lose a container.
TEST(SipTransactionGCTest, StoresGoWhileTheCollectorHoldsTheirContainers) {
  SipTransactionGC collector(1ms);
  const std::string invite = test::readTransactionFixture("invite.sip");
  std::vector<std::weak_ptr<SipMsgContainer>> watches;
  for (int round = 0; round < 20; ++round) {
    std::optional<SipSentResponseDB> store(std::in_place, collector);
    std::atomic<bool> done{false};
    std::thread peer([&] {
      for (int i = 0; !done.load(); ++i) {
        std::string text = std::regex_replace(invite, std::regex("CSeq: 1 "), "CSeq: " + std::to_string(i) + " ");
        SipMsgContainerPtr received = test::arrived(text);
        auto list = store->processReceive(received);
        ASSERT_TRUE(list);
        auto response = store->processSend(test::decodeText(test::responseText(text, 486)));
        collector.collect(response, i % 3);
        watches.push_back(received);
      }
    });
    ASSERT_TRUE(test::waitFor([&] { return collector.pending() > 10; }));
    done.store(true);
    peer.join();
    store.reset();  // with containers in every ring, and the collector ticking
  }
  ASSERT_TRUE(test::waitFor([&] { return collector.pending() == 0; }));
  for (const auto& watch : watches) ASSERT_TRUE(watch.expired());
}

}  // namespace
}  // namespace vx
