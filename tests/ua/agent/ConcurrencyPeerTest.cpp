// Two phones registered with kamailio, each driven from several threads at once, while their
// registrations refresh every second on the agent's timers: calls placed, answered and dropped,
// presence watched and changed, messages sent, states read; then one phone shuts down in the
// middle of a call while its threads still drive it. Built with ThreadSanitizer this is where a
// race between the host's threads, the transceivers and the time-outs shows; built without, it
// shows that nothing asserts or hangs and that each kind of work got through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/stream/CVXStm.hpp"
#include "tests/runtime/thread/AssertCounter.hpp"
#include "tests/ua/support/KamailioServer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::KamailioServer;
using test::TestPhone;

constexpr auto kDriveFor = 6s;
constexpr auto kDeadline = 10s;
constexpr const char* kAlice = "sip:alice@example.test";
constexpr const char* kBob = "sip:bob@example.test";

// Threads that run `work` in a loop until stopped; each loop of each thread counts.
class Drivers {
 public:
  ~Drivers() { stop(); }
  void add(std::function<void()> work) {
    threads_.emplace_back([this, work = std::move(work)] {
      while (!stop_) {
        work();
        ++rounds_;
      }
    });
  }
  void stop() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }
  int rounds() const { return rounds_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
  std::vector<std::thread> threads_;
};

class ConcurrencyPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(CVXStm::Init());
    ASSERT_TRUE(CVXStm::SetConfiguration("<VXSSip><Backend>null</Backend></VXSSip>"));
  }
  static void TearDownTestSuite() { CVXStm::Shutdown(); }

  void SetUp() override { ASSERT_TRUE(kamailio_.ready()) << kamailio_.log(); }

  // A phone of `user` on its own loopback address, registered, refreshing every second.
  std::unique_ptr<TestPhone> phone(const std::string& user, const std::string& address) {
    UserAgentConfig config = test::phoneConfig(user, "secret");
    config.registerInterval = 2;
    // Requests are sent again as long as on a real network: on a busy machine kamailio may answer
    // a refresh late, which must not count as a failure.
    useragent::Timings timings = test::fastTimings();
    timings.retransmit = {};
    auto made = std::make_unique<TestPhone>(config, kamailio_.hostPort(), timings, address, true);
    EXPECT_TRUE(made->start());
    EXPECT_TRUE(made->notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio_.log();
    return made;
  }

  // Places a call to bob and waits until it is connected or has failed; hangs up either way.
  static bool callOnce(TestPhone& caller) {
    if (!caller.agent->Call(0, kBob, 0, MEDIATYPE_AUDIO)) return false;
    bool connected = test::waitFor(
        [&] {
          tCallStates state = caller.agent->CallState(0);
          return state == CALLSTATE_CONNECTED || state == CALLSTATE_DISCONNECTED || state == CALLSTATE_IDLE;
        },
        kDeadline) &&
                     caller.agent->CallState(0) == CALLSTATE_CONNECTED;
    std::this_thread::sleep_for(50ms);
    caller.agent->Drop(0, 0, "");
    return connected;
  }

  // Answers what rings and clears what the far end ended.
  static void answerWhatRings(TestPhone& callee) {
    switch (callee.agent->CallState(0)) {
      case CALLSTATE_OFFERING:
        callee.agent->Answer(0, MEDIATYPE_AUDIO);
        break;
      case CALLSTATE_DISCONNECTED:
        callee.agent->Drop(0, 0, "");
        break;
      default:
        std::this_thread::sleep_for(5ms);
    }
  }

  KamailioServer kamailio_{test::KamailioOptions{}};
};

TEST_F(ConcurrencyPeerTest, CallsPresenceMessagesAndRefreshesFromManyThreadsAtOnce) {
  test::AssertCounter asserts;
  auto alice = phone("alice", "127.0.0.2");
  auto bob = phone("bob", "127.0.0.3");
  ASSERT_FALSE(HasFatalFailure());

  std::atomic<int> connected{0};
  Drivers drivers;
  drivers.add([&] { connected += callOnce(*alice); });
  drivers.add([&] { answerWhatRings(*bob); });
  drivers.add([&] {
    alice->agent->PresenceMonitor(0, kBob);
    std::this_thread::sleep_for(100ms);
  });
  drivers.add([&] {
    static std::atomic<int> flip{0};
    bob->agent->SetPresenceLocalState(++flip % 2 ? PRESENCESTATE_AWAY : PRESENCESTATE_ONLINE);
    std::this_thread::sleep_for(150ms);
  });
  drivers.add([&] {
    alice->agent->MessageSend(kBob, "hello from alice");
    bob->agent->MessageSend(kAlice, "hello from bob");
    std::this_thread::sleep_for(100ms);
  });
  drivers.add([&] {
    tPresenceStates state;
    alice->agent->GetPresenceState(0, &state);
    alice->agent->RegistrationState();
    bob->agent->RegistrationStateByAccount(0);
    alice->agent->HasActiveCall();
    bob->agent->DialogCount();
    std::this_thread::sleep_for(2ms);
  });
  std::this_thread::sleep_for(kDriveFor);
  drivers.stop();

  EXPECT_GT(connected.load(), 0) << kamailio_.log();
  EXPECT_FALSE(bob->notify.messages().empty());
  EXPECT_FALSE(alice->notify.messages().empty());
  EXPECT_FALSE(alice->notify.presence().empty());
  // Refreshed every second while all this went on, both phones are still registered.
  for (TestPhone* p : {alice.get(), bob.get()}) {
    EXPECT_TRUE(test::waitFor([&] { return p->agent->RegistrationState() == REGISTRATIONSTATE_REGISTERED; }, kDeadline));
  }
  EXPECT_EQ(asserts.raised(), 0);
}

TEST_F(ConcurrencyPeerTest, ShutdownDuringACallWhileOtherThreadsStillDriveThePhone) {
  test::AssertCounter asserts;
  auto alice = phone("alice", "127.0.0.2");
  auto bob = phone("bob", "127.0.0.3");
  ASSERT_FALSE(HasFatalFailure());

  Drivers answering;
  answering.add([&] { answerWhatRings(*bob); });
  ASSERT_TRUE(alice->agent->Call(0, kBob, 0, MEDIATYPE_AUDIO));
  ASSERT_TRUE(alice->notify.waitForCallState(CALLSTATE_CONNECTED, 0, kDeadline)) << kamailio_.log();

  Drivers driving;
  driving.add([&] {
    alice->agent->Call(1, kBob, 0, MEDIATYPE_AUDIO);
    alice->agent->Drop(1, 0, "");
    std::this_thread::sleep_for(20ms);
  });
  driving.add([&] {
    alice->agent->MessageSend(kBob, "still here");
    alice->agent->PresenceMonitor(0, kBob);
    alice->agent->CallState(0);
    std::this_thread::sleep_for(20ms);
  });
  std::this_thread::sleep_for(200ms);
  alice->agent->Shutdown();
  std::this_thread::sleep_for(200ms);
  driving.stop();

  // The shutdown hung up: bob's line ends (and bob's driver clears it), and alice holds no
  // dialog any more.
  auto bobStates = [&] { return bob->notify.callStates(); };
  EXPECT_TRUE(test::waitFor([&] { auto s = bobStates(); return !s.empty() && s.back() == CALLSTATE_IDLE; }, kDeadline)) << kamailio_.log();
  answering.stop();
  EXPECT_EQ(bobStates(), (std::vector<tCallStates>{CALLSTATE_OFFERING, CALLSTATE_CONNECTED, CALLSTATE_DISCONNECTED,
                                                   CALLSTATE_IDLE}));
  EXPECT_EQ(alice->agent->DialogCount(), 0u);
  EXPECT_EQ(asserts.raised(), 0);
}

}  // namespace
}  // namespace vx
