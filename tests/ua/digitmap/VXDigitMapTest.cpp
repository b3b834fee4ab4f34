/*
 * Tests VXDigitMap by giving the fixture's one map a pattern with set() and classifying dialled
 * texts with match(). Each dialled text is sorted into one of four results: full match, partial
 * match, time-out match or no match. A separate table checks which patterns set() accepts. A
 * further test shows that a rejected pattern leaves the map inactive: get() then reads empty and
 * match() finds nothing.
 */
#include "ua/digitmap/VXDigitMap.hpp"

#include <gtest/gtest.h>

#include <string>


namespace vx {
namespace {

// The four results match() can return, aliased so that the case tables stay short.
constexpr long kFull = VXDigitMap::kFullMatch;
constexpr long kPartial = VXDigitMap::kPartialMatch;
constexpr long kTimeOut = VXDigitMap::kTimeOutMatch;
constexpr long kNone = VXDigitMap::kNoMatch;

class VXDigitMapTest : public ::testing::Test {
 protected:
  // Each case calls set() before matching, so no row depends on the pattern left by the row before
  // it.
  VXDigitMap map_;
};

TEST_F(VXDigitMapTest, MatchesDialledTexts) {
  struct Case {
    const char* map;
    const char* dialled;
    long expected;
  };
  // Worked rows under (XXXX|9XXXXXXX.T): "9" can still grow into the second element, so it is
  // partial. "912345678" fills that element except for its timer, so it is a time-out match, and
  // appending "T" turns it into a full match. Lowercase x and spaces around the map are accepted.
  const Case cases[] = {
      {"(XXXX|9XXXXXXX.T)", "1234", kFull},
      {"(XXXX|9XXXXXXX.T)", "9", kPartial},
      {"(XXXX|9XXXXXXX.T)", "912345678", kTimeOut},
      {"(XXXX|9XXXXXXX.T)", "912345678T", kFull},
      {"(XXXX|9XXXXXXX.T)", "9123456789", kTimeOut},
      {"(XXXX|9XXXXXXX.T)", "12345", kNone},
      {"(XXXX|9XXXXXXX.T)", "", kPartial},
      {"x", "7", kFull},
      {"x", "#", kNone},
      {"[1-3]5", "15", kFull},
      {"[1-3]5", "25", kFull},
      {"[1-3]5", "35", kFull},
      {"[1-3]5", "45", kNone},
      {"[1-3]5", "1", kPartial},
      {"[1-3]5", "155", kNone},
      {"[#*A-]", "#", kNone},  // invalid map: inactive
      {"[#*AD]", "*", kFull},
      {"[#*AD]", "B", kNone},
      {"[0-9#]X", "#1", kFull},
      {"12.3", "13", kFull},  // the repeated position may be absent
      {"12.3", "1223", kFull},
      {"12.3", "12222", kPartial},
      {"12.3", "14", kNone},
      {"XT", "5", kTimeOut},
      {"XT", "5T", kFull},
      {"(XXXXXX|XXXT)", "123", kTimeOut},  // -2 wins over -1
      {"(XXXXXX|XXXT)", "123T", kFull},
      {"(0|00|[1-9]XX)", "0", kFull},  // the first full match ends the search
      {"  (*xx|#)  ", "*12", kFull},
      {"", "123", kNone},
  };
  for (const Case& c : cases) {
    map_.set(c.map);
    // Streaming the map and the dialled text names the failing row in the report.
    EXPECT_EQ(map_.match(c.dialled), c.expected) << c.map << " with " << c.dialled;
  }
}

TEST_F(VXDigitMapTest, ValidatesMaps) {
  struct Case {
    const char* map;
    bool valid;
  };
  const Case cases[] = {
      {"(XXXX|9XXXXXXX.T)", true},
      {"[1-3]5", true},
      {"", true},
      {"()", true},
      {"(1||2)", true},
      {"x.t", true},
      {"12.3.", false},  // two repeat marks
      {"[1-]", false},
      {"[12", false},
      {"(12|", false},   // no closing parenthesis: read as one element beginning with "("
      {"[3-1]", false},  // a range that runs backwards
      {"[X]", false},    // only single symbols inside brackets
      {".1", false},     // nothing to repeat
      {"1..", false},
      {"1 2", false},
      {"E", false},
      {"(12|[1-)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(map_.set(c.map), c.valid) << c.map;
}

TEST_F(VXDigitMapTest, AnInactiveMapMatchesNothingAndReadsEmpty) {
  // get() returns the normalised pattern, with the outer spaces dropped and x upper-cased.
  ASSERT_TRUE(map_.set(" (xx|*x#) "));
  EXPECT_EQ(map_.get(), "(XX|*X#)");
  // A failed set() discards the previously valid map instead of keeping it.
  EXPECT_FALSE(map_.set("(12|[1-)"));
  EXPECT_EQ(map_.get(), "");
  EXPECT_EQ(map_.match("12"), kNone);  // "12" would match the valid first element
  // The empty map is valid, yet it matches nothing, not even the empty dialled text.
  EXPECT_TRUE(map_.set(""));
  EXPECT_EQ(map_.get(), "");
  EXPECT_EQ(map_.match(""), kNone);
}

}  // namespace
}  // namespace vx
