// The handset glue against the engine's handset service: counted service, records, call states, and
// events reaching the owner as phone notifications.
#include <gtest/gtest.h>

#include "media/handset/CVXHandset.hpp"
#include "mediaengine/handset/Handset.hpp"
#include "tests/media/RecordingNotify.hpp"

namespace vx::test {
namespace {

int toNotify(void* user, int event, long value1, long value2) {
  HandsetEventNotify(*static_cast<RecordingNotify*>(user), event, value1, value2);
  return 0;
}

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
  ASSERT_TRUE(media::handsetReport(record->handle, 6, 0x7FFF, 0));
  ASSERT_TRUE(media::handsetReport(record->handle, 6, 5, 0));
  ASSERT_TRUE(media::handsetReport(record->handle, 0, 0, 1));
  EXPECT_EQ(notify.Take(), (std::vector<std::string>{"OnPhoneFunctionKey(4,1,1)", "OnPhoneOffHook(1,1)"}));

  const std::pair<int, int> states[] = {{5, 5}, {7, 7}, {9, 0}, {-2, 0}, {0, 0}};
  for (auto [state, shown] : states) {
    EXPECT_TRUE(CVXHandset::HandsetCallStateSet(record, 0, state));
    EXPECT_EQ(media::handsetCallState(record->handle), shown) << state;
  }
  const VXHandset handle = record->handle;
  CVXHandset::HandsetClose(record);
  EXPECT_FALSE(media::handsetReport(handle, 1, '1', 0)) << "the engine forgot the handset";
  CVXHandset::HandsetClose(record);  // no longer listed: ignored
  EXPECT_FALSE(CVXHandset::HandsetCallStateSet(record, 0, 1));
  EXPECT_TRUE(notify.Take().empty());
  EXPECT_EQ(CVXHandset::HandsetName(), "");
  CVXHandset::HandsetShutdown();
}

}  // namespace
}  // namespace vx::test
