/*
 * Checks RingBeeper on a fake loop with a Beeper that journals its calls. ringStart opens the
 * device at once, and a timer beeps each kBeepInterval while the enabled callback returns true.
 * ringStop or destruction closes the device and stops the timer.
 */
#include "desktop/core/ring/RingBeeper.hpp"

#include <gtest/gtest.h>

#include "desktop/core/ring/RingDefaults.hpp"
#include "tests/desktop/support/FakeUiLoop.hpp"
#include "tests/desktop/support/Journal.hpp"

namespace vx::desktop {
namespace {

using namespace std::chrono_literals;

class JournalBeeper final : public Beeper {
 public:
  explicit JournalBeeper(test::Journal& journal) : journal_(journal) {}
  void open() override { journal_.add("open"); }
  void beep() override { journal_.add("beep"); }
  void close() override { journal_.add("close"); }

 private:
  test::Journal& journal_;
};

TEST(RingBeeperTest, BeepsEveryTwoSecondsWhileRingingAndEnabled) {
  test::FakeUiLoop loop;
  test::Journal journal;
  JournalBeeper beeper(journal);
  bool enabled = true;
  RingBeeper ring(loop, beeper, [&enabled] { return enabled; });
  ring.ringStart();
  ring.ringStart();  // already ringing
  // Three intervals give three beeps, and the second ringStart opened nothing more.
  loop.advance(kBeepInterval * 3);
  // While disabled, ticks make no beep but the device stays open, since no close appears.
  // Re-enabling gives the fourth beep.
  enabled = false;
  loop.advance(kBeepInterval * 2);
  enabled = true;
  loop.advance(kBeepInterval);
  ring.ringStop();
  // After ringStop, further intervals add nothing.
  loop.advance(kBeepInterval * 3);
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"open", "beep", "beep", "beep", "beep", "close"}));
  EXPECT_FALSE(loop.timerRunning(kBeepTimer));
}

TEST(RingBeeperTest, StopWithoutStartDoesNothingAndDestructionStops) {
  test::FakeUiLoop loop;
  test::Journal journal;
  JournalBeeper beeper(journal);
  {
    RingBeeper ring(loop, beeper, [] { return true; });
    // A stop with nothing ringing leaves the journal empty. Leaving the scope closes the ringing
    // device.
    ring.ringStop();
    ring.ringStart();
  }
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"open", "close"}));
  EXPECT_FALSE(loop.timerRunning(kBeepTimer));
}

}  // namespace
}  // namespace vx::desktop
