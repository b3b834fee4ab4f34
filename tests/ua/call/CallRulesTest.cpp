// The rules of a call that need no dialog: dialled text to URL, host text into headers, INFO signals.
#include <gtest/gtest.h>

#include "ua/call/CallRules.hpp"

namespace vx::call {
namespace {

TEST(DialTarget, TextBecomesAUrlOnTheRightAccount) {
  struct Case {
    const char* text;
    bool hasAccount1;
    int account;
    const char* url;  // null: no URL
  };
  const Case cases[] = {
      {"(030) 123-45 67", false, 0, "sip:0301234567@example.test;user=phone"},
      {"+49.30/1234", false, 0, "sip:+49301234@example.test;user=phone"},
      {"12#", false, 0, "sip:12%23@example.test;user=phone"},
      {"*21", false, 0, "sip:*21@example.test;user=phone"},
      {"#1555", true, 1, "sip:555@example.test;user=phone"},
      {"#1555", false, 0, "sip:%231555@example.test;user=phone"},  // no account 1: the prefix is a digit
      {"#0sip:bob@other.test", false, 0, "sip:bob@other.test"},
      {"sip:bob@other.test:5070", false, 0, "sip:bob@other.test:5070"},
      {"#1", true, 0, "sip:%231@example.test;user=phone"},  // too short for a prefix
      {"bob smith", false, 0, nullptr},
      {"()", false, 0, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<DialTarget> target = dialTarget(c.text, "example.test", c.hasAccount1);
    if (!c.url) {
      EXPECT_FALSE(target) << c.text;
      continue;
    }
    ASSERT_TRUE(target) << c.text;
    EXPECT_EQ(target->account, c.account) << c.text;
    EXPECT_EQ(target->url, c.url) << c.text;
  }
}

TEST(HeaderText, ControlCharactersNeverReachAHeader) {
  EXPECT_EQ(headerSafe("Busy\r\nX-Injected: yes"), "BusyX-Injected: yes");
  EXPECT_EQ(headerSafe(std::string("a\0b\tc\x7f", 6)), "abc");
  EXPECT_EQ(headerSafe("Caf\xc3\xa9"), "Caf\xc3\xa9");
  // The injected line would have become a header of its own.
  std::optional<DialTarget> target = dialTarget("sip:bob@x.test\r\nVia: evil", "example.test", false);
  if (target) {
    EXPECT_EQ(target->url.find('\n'), std::string::npos);
  }
}

TEST(RejectCode, OnlyFailureCodesAreSent) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 480}, {486, 486}, {400, 400}, {699, 699}, {399, 480},
                                                         {700, 480}, {200, 480}, {-1, 480}, {100000, 480}};
  for (auto [given, sent] : cases) EXPECT_EQ(rejectCode(given), sent) << given;
}

TEST(InfoSignals, DigitsAndNumbersBothWays) {
  const std::pair<char, const char*> digits[] = {{'0', "Signal = 0"}, {'9', "Signal = 9"}, {'*', "Signal = 10"},
                                                 {'#', "Signal = 11"}, {'A', "Signal = 12"}, {'d', "Signal = 15"},
                                                 {'!', "Signal = 16"}};
  for (auto [digit, body] : digits) {
    ASSERT_EQ(infoSignalBody(digit), body) << digit;
    EXPECT_EQ(infoSignalDigit(body), std::toupper(digit)) << body;
  }
  EXPECT_FALSE(infoSignalBody('x'));
  EXPECT_FALSE(infoSignalBody('\0'));
  const char* refused[] = {"Signal = 17", "Signal = 4294967296", "Signal = -1", "Signal 5", "Duration = 5", ""};
  for (const char* body : refused) EXPECT_FALSE(infoSignalDigit(body)) << body;
  EXPECT_EQ(infoSignalDigit("Signal=5\r\nDuration=160\r\n"), '5');
}

TEST(Utf8, TruncatedAndBrokenSequencesAreDropped) {
  EXPECT_EQ(validUtf8("Jos\xc3\xa9"), "Jos\xc3\xa9");
  EXPECT_EQ(validUtf8("Jos\xc3"), "Jos");              // cut in the middle of a character
  EXPECT_EQ(validUtf8("\xe2\x82"), "");                  // a three-byte character cut after two
  EXPECT_EQ(validUtf8("a\x80" "b"), "ab");               // a continuation byte alone
  EXPECT_EQ(validUtf8("\xf0\x9f\x98\x80!"), "\xf0\x9f\x98\x80!");
}

}  // namespace
}  // namespace vx::call
