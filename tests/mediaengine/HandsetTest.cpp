// Handsets: what telephony keys mean, and that their events reach the open handsets.
#include <linux/input.h>

#include <gtest/gtest.h>

#include <vector>

#include "mediaengine/handset/Handset.hpp"

namespace vx::media {
namespace {

// Each case feeds one key code and press value through translateKey; meaningful false means it
// must give no event, otherwise the event number and its first value are checked.
TEST(HandsetKeys, TelephonyKeysTranslateToHandsetEvents) {
  struct Case {
    int code, value;
    bool meaningful;
    int event;
    // Long so it can hold a digit's character as well as the -1 of volume down.
    long value1;
  };
  const Case cases[] = {
      {KEY_PHONE, 1, true, 0, 0},          // lifted: off hook
      {KEY_PHONE, 0, true, 0, 1},          // put down: on hook
      {KEY_NUMERIC_5, 1, true, 1, '5'},    {KEY_NUMERIC_STAR, 1, true, 1, '*'},
      {KEY_NUMERIC_POUND, 1, true, 1, '#'}, {KEY_NUMERIC_D, 1, true, 1, 'D'},
      {KEY_NUMERIC_5, 0, false, 0, 0},     // a key's release says nothing
      {KEY_NUMERIC_5, 2, false, 0, 0},     // nor does auto-repeat
      {KEY_MICMUTE, 1, true, 2, 1},        {KEY_MICMUTE, 0, true, 2, 0},
      {KEY_VOLUMEUP, 1, true, 6, 1},       {KEY_VOLUMEDOWN, 1, true, 6, -1},
      {KEY_SEND, 1, true, 7, 0},           {KEY_A, 1, false, 0, 0},
  };
  for (const Case &c : cases) {
    auto event = translateKey(c.code, c.value);
    // ASSERT stops at the first case whose presence is wrong, so a missing event is never
    // dereferenced.
    ASSERT_EQ(event.has_value(), c.meaningful) << c.code << "/" << c.value;
    if (!event) continue;
    EXPECT_EQ(event->event, c.event) << c.code;
    EXPECT_EQ(event->value1, c.value1) << c.code;
  }
}

// Collects the (event, value1) pairs one handset's callback received, in order.
struct Seen {
  std::vector<std::pair<int, long>> events;
};

// The callback given to VXHandsetOpen: its user pointer is a Seen, and the handset and second
// value are ignored.
int record(VXHandset, void *user, int event, long value1, long) {
  static_cast<Seen *>(user)->events.emplace_back(event, value1);
  return 0;
}

TEST(Handsets, EventsReachEveryOpenHandsetAndStatesAreClamped) {
  EXPECT_EQ(VXHandsetOpen(&record, nullptr), nullptr);  // the service is not running
  ASSERT_EQ(VXHandsetInit(), VX_OK);
  ASSERT_EQ(VXHandsetInit(), VX_OK);
  Seen first, second;
  VXHandset a = VXHandsetOpen(&record, &first);
  VXHandset b = VXHandsetOpen(&record, &second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // handsetKey tells whether the key made an event; a release makes none.
  EXPECT_TRUE(handsetKey(KEY_NUMERIC_7, 1));
  EXPECT_FALSE(handsetKey(KEY_NUMERIC_7, 0));
  ASSERT_EQ(VXHandsetClose(b), VX_OK);
  EXPECT_EQ(VXHandsetClose(b), VX_E_HANDLE);
  EXPECT_TRUE(handsetKey(KEY_PHONE, 1));
  // b was closed before the phone key, so only a receives the off-hook event.
  EXPECT_EQ(first.events, (std::vector<std::pair<int, long>>{{1, '7'}, {0, 0}}));
  EXPECT_EQ(second.events, (std::vector<std::pair<int, long>>{{1, '7'}}));
  ASSERT_EQ(VXHandsetCallStateSet(a, 4, 0), VX_OK);
  EXPECT_EQ(handsetCallState(a), 4);
  // State 9 reads back as 0, not 9.
  ASSERT_EQ(VXHandsetCallStateSet(a, 9, 0), VX_OK);
  EXPECT_EQ(handsetCallState(a), 0);
  EXPECT_EQ(VXHandsetCallStateSet(b, 1, 0), VX_E_HANDLE);
  char name[256];
  // Init ran twice, so the first shutdown leaves the service running for the open handset.
  ASSERT_EQ(VXHandsetShutdown(), VX_OK);
  EXPECT_EQ(VXHandsetNameGet(name, sizeof name), VX_OK);  // one user left: still running
  ASSERT_EQ(VXHandsetClose(a), VX_OK);
  ASSERT_EQ(VXHandsetShutdown(), VX_OK);
  // The count is used up: a third shutdown is refused.
  EXPECT_EQ(VXHandsetShutdown(), VX_E_NOTINIT);
  EXPECT_EQ(VXHandsetNameGet(name, sizeof name), VX_E_NOTINIT);
}

}  // namespace
}  // namespace vx::media
