// The handset glue against the engine's handset service: counted service, records, call states, and
// events reaching the owner as phone notifications.
#include <gtest/gtest.h>
#include <linux/input.h>

#include "media/handset/CVXHandset.hpp"
#include "mediaengine/handset/Handset.hpp"
#include "tests/media/RecordingNotify.hpp"

namespace vx::test {
namespace {

// Turns the handset service's callback into phone notifications: the user pointer given at open is
// cast back to the RecordingNotify and passed on to HandsetEventNotify. It returns 0 whatever that
// call reports.
int toNotify(void* user, int event, long value1, long value2) {
  HandsetEventNotify(*static_cast<RecordingNotify*>(user), event, value1, value2);
  return 0;
}

// The service counts its users: a shutdown at zero does nothing, two inits and one shutdown leave
// one user, and the shutdown that reaches zero makes later opens fail.
TEST(Handset, ServiceIsCountedAndTheLastShutdownStopsIt) {
  CVXHandset::HandsetShutdown();  // no user: nothing happens
  EXPECT_EQ(CVXHandset::ServiceUsers(), 0);
  CVXHandset::HandsetInit();
  CVXHandset::HandsetInit();
  CVXHandset::HandsetShutdown();
  RecordingNotify notify;
  CVXHandsetRecord* record = CVXHandset::HandsetOpen(&toNotify, &notify);
  ASSERT_NE(record, nullptr) << "two inits and one shutdown leave the service running";
  CVXHandset::HandsetClose(record);
  CVXHandset::HandsetShutdown();
  EXPECT_EQ(CVXHandset::ServiceUsers(), 0);
  EXPECT_EQ(CVXHandset::HandsetOpen(&toNotify, &notify), nullptr) << "the engine's service stopped";
  EXPECT_EQ(CVXHandset::OpenCount(), 0u) << "a refused open leaves no record";
}

TEST(Handset, EventsReachTheOwnerAndStatesReachTheHandset) {
  CVXHandset::HandsetInit();
  RecordingNotify notify;
  CVXHandsetRecord* record = CVXHandset::HandsetOpen(&toNotify, &notify);
  ASSERT_NE(record, nullptr);
  // Keys as the engine's input reader sees them (pressed 1, released 0).
  ASSERT_TRUE(media::handsetKey(KEY_VOLUMEUP, 1));
  // Releasing volume-up returns false and adds no notification to the expected list below, while a
  // released mic-mute key is still reported, with pressed 0.
  ASSERT_FALSE(media::handsetKey(KEY_VOLUMEUP, 0));
  ASSERT_TRUE(media::handsetKey(KEY_PHONE, 1));
  ASSERT_TRUE(media::handsetKey(KEY_NUMERIC_STAR, 1));
  ASSERT_TRUE(media::handsetKey(KEY_MICMUTE, 0));
  EXPECT_EQ(notify.Take(), (std::vector<std::string>{"OnPhoneFunctionKey(4,0,1)", "OnPhoneOffHook(0,1)",
                                                     "OnPhoneKey(*)", "OnPhoneFunctionKey(0,0,0)"}));

  // Each pair is the state set and the state the engine then shows: 5 and 7 show as set, 9 and -2
  // show as 0, and every set still reports success.
  const std::pair<int, int> states[] = {{5, 5}, {7, 7}, {9, 0}, {-2, 0}, {0, 0}};
  for (auto [state, shown] : states) {
    EXPECT_TRUE(CVXHandset::HandsetCallStateSet(record, 0, state));
    EXPECT_EQ(media::handsetCallState(record->handle), shown) << state;
  }
  const VXHandset handle = record->handle;
  CVXHandset::HandsetClose(record);
  // Once closed, the engine answers -1 for the old handle, so the handle is copied before the
  // record is closed.
  EXPECT_EQ(media::handsetCallState(handle), -1) << "the engine forgot the handset";
  // This key press comes after the close, so the empty check below proves it never reached the
  // owner.
  media::handsetKey(KEY_NUMERIC_1, 1);
  CVXHandset::HandsetClose(record);  // no longer listed: ignored
  EXPECT_FALSE(CVXHandset::HandsetCallStateSet(record, 0, 1));
  EXPECT_TRUE(notify.Take().empty()) << "nothing reaches a closed handset's owner";
  CVXHandset::HandsetName();
  EXPECT_EQ(CVXHandset::ServiceUsers(), 1) << "the name query starts and stops the service around itself";
  CVXHandset::HandsetShutdown();
}

}  // namespace
}  // namespace vx::test
