// The digit map a host sets is kept in the SIP group for the calls placed from now on, and used
// by the map it is set on.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "control/ax/ControlSettings.hpp"
#include "params/CVXSIPParam.hpp"
#include "tests/support/TempRegistry.hpp"
#include "ua/digitmap/VXDigitMap.hpp"

namespace vx {
namespace {

constexpr long kFull = VXDigitMap::kFullMatch;

class DigitMapSettingTest : public ::testing::Test {
 protected:
  void SetUp() override { CVXSIPParam::Release(); }
  void TearDown() override { CVXSIPParam::Release(); }

  // Stored first, then parsed: what the control does with a map it is given.
  bool set(std::string_view text) {
    settings::StoreDigitMap(text);
    return map_.set(text);
  }

  test::TempRegistry registry_;
  VXDigitMap map_;
};

TEST_F(DigitMapSettingTest, StoresTheTextInTheDigitMapParameter) {
  auto sip = CVXSIPParam::Instance();
  ASSERT_TRUE(set("(xxx|9x.t)"));
  EXPECT_STREQ(sip->DigitMap, "(xxx|9x.t)");  // stored as given, before parsing

  EXPECT_FALSE(set("12.3."));
  EXPECT_STREQ(sip->DigitMap, "12.3.");  // an invalid map is stored too

  std::string longMap(300, 'X');
  EXPECT_TRUE(set(longMap));
  EXPECT_EQ(map_.match(std::string(300, '5')), kFull);  // used...
  EXPECT_STREQ(sip->DigitMap, "12.3.");                  // ...but not stored

  std::string longest(258, 'X');
  EXPECT_TRUE(set(longest));
  EXPECT_EQ(std::string(sip->DigitMap), longest);
  EXPECT_TRUE(set(std::string(259, 'X')));
  EXPECT_EQ(std::string(sip->DigitMap), longest);
}

TEST_F(DigitMapSettingTest, OnlyAMapKeptWholeIsStored) {
  EXPECT_TRUE(settings::StoreDigitMap(std::string(258, 'X')));
  EXPECT_TRUE(settings::StoreDigitMap(std::string(258, 'X')));  // unchanged, still kept
  EXPECT_FALSE(settings::StoreDigitMap(std::string(259, 'X')));
  EXPECT_TRUE(settings::StoreDigitMap(""));
  EXPECT_STREQ(CVXSIPParam::Instance()->DigitMap, "");
}

}  // namespace
}  // namespace vx
