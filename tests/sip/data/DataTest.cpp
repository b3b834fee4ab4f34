/*
 * Exercises Data, the byte string the SIP parsing works on, and the search helpers in cut that its
 * cutting methods use. Most cutting methods remove the returned prefix and its delimiter from the
 * Data itself and report a miss through an out flag, leaving the text whole when nothing matches.
 * Two randomized tests compare cut::findFirstOf with std::string_view::find_first_of and
 * cut::findOutside with a plain byte-by-byte scan, so any change to the fast search must keep both
 * in agreement. The remaining tests fix numeric conversion, line handling, case folding, copying
 * and the bounds checks on byte access.
 */
#include "sip/data/Data.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "sip/data/Literal.hpp"
#include "tests/sip/SipTestSupport.hpp"

namespace vx {
namespace {

// toInt skips leading whitespace, takes an optional sign and stops at the first non-digit, giving
// 0 when no digit comes first. INT_MAX and INT_MIN themselves count as overflow and give 0 like
// anything larger. So "12abc" gives 12 and "\t 200 OK" gives 200.
TEST(DataTest, ToIntReadsLikeStrtolAndTreatsTheEdgesOf32BitsAsOverflow) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"2147483647", 0},   {"-2147483648", 0},          {"12abc", 12},     {"", 0},
      {"  -42", -42},      {"+7", 7},                   {"abc", 0},        {"2147483646", 2147483646},
      {"-2147483647", -2147483647},
      // 2^32 + 5 must not wrap around to 5 when read into 64 bits.
      {"4294967301", 0},   {"99999999999999999999999999", 0}, {"\t 200 OK", 200},
  };
  for (const Case& c : cases) EXPECT_EQ(Data(c.text).toInt(), c.expected) << c.text;
}

// splitAtAnyOf consumes the whole run of delimiters after the prefix, here space, tab and space.
// splitAtFirstOf drops only the one byte it matched and reports that byte, leaving the tab and
// space at the front.
TEST(DataTest, SplitAtAnyOfEatsTheWholeRunButSplitAtFirstOfOnlyOneByte) {
  Data line("INVITE \t sip:a@h SIP/2.0");
  bool notFound = true;
  EXPECT_EQ(line.splitAtAnyOf(" \t", notFound), "INVITE");
  EXPECT_FALSE(notFound);
  EXPECT_EQ(line, "sip:a@h SIP/2.0");

  Data other("INVITE \t sip:a@h SIP/2.0");
  char matched = 0;
  EXPECT_EQ(other.splitAtFirstOf(" \t", matched), "INVITE");
  EXPECT_EQ(matched, ' ');
  EXPECT_EQ(other, "\t sip:a@h SIP/2.0");
}

TEST(DataTest, CutsWithoutTheirDelimiterLeaveTheTextWhole) {
  Data text("no delimiter here");
  // notFound starts false so that the test proves each call sets it on a miss.
  bool notFound = false;
  // On a miss every cutting method returns an empty Data. splitAtFirstOf signals the miss by
  // setting matched to 0, and takeLine needs an LF to find a line.
  EXPECT_EQ(text.splitAtAnyOf(";", notFound), "");
  EXPECT_TRUE(notFound);
  EXPECT_EQ(text.splitAtAnyOfOutside(";", true, true, notFound), "");
  EXPECT_TRUE(notFound);
  char matched = 'x';
  EXPECT_EQ(text.splitAtFirstOf(";", matched), "");
  EXPECT_EQ(matched, 0);
  EXPECT_EQ(text.takeLine(notFound), "");
  EXPECT_TRUE(notFound);
  EXPECT_EQ(text, "no delimiter here");
}

// An empty result alone cannot tell a delimiter at position 0 from no delimiter at all; only the
// notFound flag does.
TEST(DataTest, DelimiterAtTheStartGivesAnEmptyPrefixThatIsNoFailure) {
  Data text(";rest");
  bool notFound = true;
  EXPECT_EQ(text.splitAtAnyOf(";", notFound), "");
  EXPECT_FALSE(notFound);
  EXPECT_EQ(text, "rest");
}

TEST(DataTest, SplitAtAnyOfOutsideSkipsQuotesAndAngleBrackets) {
  Data text("\"Doe, John\" <sip:a,b@h>;tag=1, <sip:c@h>");
  bool notFound = true;
  // The comma inside the quoted display name and the one inside the angle-bracketed URL are
  // skipped, so the first field ends at the comma after the tag.
  EXPECT_EQ(text.splitAtAnyOfOutside(",", true, true, notFound), "\"Doe, John\" <sip:a,b@h>;tag=1");
  EXPECT_EQ(text, " <sip:c@h>");

  // With quotes off a double quote is an ordinary byte, and with angles off so are "<" and ">". An
  // unclosed quote, or a backslash that ends the text inside quotes, means nothing is found and
  // the text stays whole. A run of commas is swallowed, as in splitAtAnyOf.
  struct Case {
    const char* text;
    bool quotes;
    bool angles;
    const char* prefix;  // nullptr: not found
    const char* rest;
  } cases[] = {
      {"\"a\\\"b, c\" <x>, y", true, true, "\"a\\\"b, c\" <x>", " y"},  // an escaped quote stays inside
      {"\"abc\\", true, true, nullptr, "\"abc\\"},                      // escape at the very end
      {"\"never closed, x", true, true, nullptr, "\"never closed, x"},
      {"<a,b>,c", false, true, "<a,b>", "c"},
      {"<a,b>,c", true, false, "<a", "b>,c"},
      {"\"a,b\",c", false, false, "\"a", "b\",c"},
      {"a,,, b", true, true, "a", " b"},
  };
  for (const Case& c : cases) {
    Data t(c.text);
    Data prefix = t.splitAtAnyOfOutside(",", c.quotes, c.angles, notFound);
    // notFound must be true exactly when no prefix is expected, and the rest is checked either
    // way.
    EXPECT_EQ(notFound, c.prefix == nullptr) << c.text;
    if (c.prefix) {
      EXPECT_EQ(prefix, c.prefix) << c.text;
    }
    EXPECT_EQ(t, c.rest) << c.text;
  }
}

// The search is done sixteen bytes at a time with the last bytes apart: a delimiter in the
// first block, on a block's edge, in the tail or nowhere must all be found where the standard
// search finds them, for every set size the cuts use.
TEST(DataTest, FindFirstOfAgreesWithTheStandardSearchAtEveryLengthAndOffset) {
  // A fixed seed replays the same texts on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  constexpr char kAlphabet[] = "ab;:@ \t,\"<>=\0z";  // NUL too: the tail block is padded with it
  // Subtracting one drops only the array's final NUL and keeps the embedded one; building from the
  // bare pointer would stop at it.
  const std::string alphabet(kAlphabet, sizeof(kAlphabet) - 1);
  for (int round = 0; round < 4000; ++round) {
    // Lengths 0 to 69 give texts shorter than one sixteen-byte block, exactly on block edges and
    // across several blocks.
    std::string text(random() % 70, 'x');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::string set;
    // A set holds one to nine bytes and may repeat a byte.
    std::size_t setSize = 1 + random() % 9;
    for (std::size_t i = 0; i < setSize; ++i) set += alphabet[random() % alphabet.size()];
    // from runs up to size + 1, so starting at the end and one past it are covered; both searches
    // must give npos there.
    std::size_t from = text.empty() ? 0 : random() % (text.size() + 2);
    std::string_view view(text);
    EXPECT_EQ(cut::findFirstOf(view, set, from), view.find_first_of(set, from))
        << "text \"" << text << "\" set \"" << set << "\" from " << from;
  }
}

// The scan outside quotes and brackets, as plainly as it can be written: the fast search for
// the first byte that matters must land where this does.
std::size_t findOutsideByEveryByte(std::string_view text, std::string_view set, bool quotes, bool angles,
                                   bool& leftOpen) {
  bool inQuote = false;
  bool inAngle = false;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    char c = text[pos];
    // A quote toggles quoting only outside angle brackets. The opening quote is skipped, while the
    // closing quote falls through to the set test, so it can itself match when the set holds a
    // quote.
    if (quotes && c == '"' && !inAngle) {
      inQuote = !inQuote;
      if (inQuote) continue;
    } else if (inQuote) {
      // Inside quotes a backslash skips the next byte, so an escaped quote does not end the quote.
      // A backslash in the last byte skips nothing.
      if (c == '\\' && pos + 1 < text.size()) ++pos;
      continue;
    } else if (angles && c == '<') {
      inAngle = true;
      continue;
    } else if (angles && c == '>') {
      inAngle = false;
    } else if (inAngle) {
      continue;
    }
    if (set.find(c) != std::string_view::npos) {
      leftOpen = false;
      return pos;
    }
  }
  // leftOpen tells whether the text ended inside a quote or bracket; on a match it is false
  // whatever is open.
  leftOpen = inQuote || inAngle;
  return std::string_view::npos;
}

TEST(DataTest, FindOutsideAgreesWithAScanOfEveryByte) {
  std::mt19937 random(11);
  const std::string alphabet = "ab;,\"<>\\ =";
  // Some sets hold the structural bytes themselves, so matching a quote, "<", ">" or a backslash
  // is compared as well.
  const std::string sets[] = {";", ",", "\"", ">", ";,", ",<", "=;\"", "ab;,\"<>\\"};
  for (int round = 0; round < 4000; ++round) {
    std::string text(random() % 40, 'x');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    const std::string& set = sets[random() % std::size(sets)];
    bool quotes = random() % 2 != 0;
    bool angles = random() % 2 != 0;
    bool open = false;
    bool expectedOpen = false;
    std::size_t expected = findOutsideByEveryByte(text, set, quotes, angles, expectedOpen);
    EXPECT_EQ(cut::findOutside(text, set, quotes, angles, open), expected)
        << "text \"" << text << "\" set \"" << set << "\" quotes " << quotes << " angles " << angles;
    // The left-open flag must agree too, not just the position.
    EXPECT_EQ(open, expectedOpen) << "text \"" << text << "\"";
  }
}

TEST(DataTest, TakeLineDropsTheCrBeforeTheLf) {
  // "third" has no LF, so it is not a line: the third call returns empty, sets notFound and leaves
  // "third" in place.
  Data text("first\r\nsecond\nthird");
  bool notFound = true;
  EXPECT_EQ(text.takeLine(notFound), "first");
  EXPECT_EQ(text.takeLine(notFound), "second");
  EXPECT_FALSE(notFound);
  EXPECT_EQ(text.takeLine(notFound), "");
  EXPECT_TRUE(notFound);
  EXPECT_EQ(text, "third");
}

TEST(DataTest, FindAndSplitReportsWhereTheMatchStood) {
  Data text("name: value");
  Data prefix;
  // With the replace switch on, the prefix and the match are both cut from the text.
  EXPECT_EQ(text.findAndSplit(": ", &prefix, true), Data::kFound);
  EXPECT_EQ(prefix, "name");
  EXPECT_EQ(text, "value");

  // "v" stands at position 0, so the result is kFoundAtStart with an empty prefix.
  EXPECT_EQ(text.findAndSplit("v", &prefix, false), Data::kFoundAtStart);
  EXPECT_EQ(prefix, "");
  EXPECT_EQ(text, "value");  // without the replace switch nothing is cut

  EXPECT_EQ(text.findAndSplit("x", &prefix, true), Data::kNotFound);
  EXPECT_EQ(text, "value");

  Data replaced("a=b");
  // A replacement string takes the place of the prefix and the match, so "a=" becomes "new:".
  EXPECT_EQ(replaced.findAndSplit("=", nullptr, true, "new:"), Data::kFoundAtStart);
  EXPECT_EQ(replaced, "new:b");
}

TEST(DataTest, UnfoldLinesJoinsContinuationLinesOnly) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Subject: a\r\n\tb\r\n", "Subject: a\tb\r\n"},
      {"Subject: a  \r\n   b\r\n", "Subject: a b\r\n"},
      {"Subject: a  \r\nTo: b\r\n", "Subject: a  \r\nTo: b\r\n"},  // not folded: trailing blanks stay
      {"A: a\n b\nB: c\n", "A: a b\nB: c\n"},                      // LF alone unfolds alike
      {"A: a \r\n \r\n b\r\n", "A: a b\r\n"},                       // a fold of a blank line
      {"A: a\n b\r\nB: c\r\n", "A: a\n b\r\nB: c\r\n"},             // a bare LF before a CRLF is not looked at
      {"A: a\r\n ", "A: a "},
      {"no line end", "no line end"},
  };
  for (const Case& c : cases) {
    Data text(c.text);
    text.unfoldLines();
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(DataTest, TrimSpacesRemovesBlanksButNotTabs) {
  Data text("  \ta b\t  ");
  // Only ' ' is trimmed, from both ends, and trimming stops at the tabs.
  text.trimSpaces();
  EXPECT_EQ(text, "\ta b\t");
}

TEST(DataTest, GetCharReachesTheNulAndAssertsOnePast) {
  // AssertWatch counts the asserts raised while it lives.
  test::AssertWatch watch;
  Data text("ab");
  EXPECT_EQ(text.getChar(1), 'b');
  // Index 2 equals the length, so it reads the terminating NUL without raising. Index 3 raises and
  // still returns NUL.
  EXPECT_EQ(text.getChar(2), '\0');
  EXPECT_EQ(watch.raised(), 0);
  EXPECT_EQ(text.getChar(3), '\0');
  EXPECT_EQ(watch.raised(), 1);
  // An out-of-range setChar raises and writes nothing, as the later "xb" shows.
  text.setChar(5, 'x');
  EXPECT_EQ(watch.raised(), 2);
  text.setChar(0, 'x');
  EXPECT_EQ(text, "xb");
}

TEST(DataTest, ComparisonAndCase) {
  EXPECT_TRUE(Data::equalsNoCase("INVITE", "InViTe"));
  // == compares bytes exactly, so case matters; only equalsNoCase and toLower fold case.
  EXPECT_FALSE(Data("INVITE") == Data("InViTe"));
  EXPECT_TRUE(Data("INVITE") != "invite");
  EXPECT_TRUE(Data("a") < Data("b"));
  Data text("MiXeD");
  text.toLower();
  EXPECT_EQ(text, "mixed");
  // Only ASCII letters fold: protocol names are ASCII, other bytes are data.
  EXPECT_FALSE(Data::equalsNoCase("\xC9", "\xE9"));
  Data latin("\xC9T\xC9");
  latin.toLower();
  EXPECT_EQ(latin, "\xC9t\xC9");
  EXPECT_EQ(Literal("ACK") + "x", "ACKx");
}

TEST(DataTest, CopiesNeverShareBytesEvenAfterCuts) {
  Data original("head;tail");
  char matched = 0;
  // After the cut, original holds "tail", and its copy must own separate bytes.
  original.splitAtFirstOf(";", matched);
  Data copy = original;
  copy.setChar(0, 'X');
  EXPECT_EQ(original, "tail");
  EXPECT_EQ(copy, "Xail");
  EXPECT_EQ(std::string(copy.text()), "Xail");  // NUL-terminated at the right place
  // substring takes an exclusive end, so (2, 4) gives bytes 2 and 3, and an end of -1 runs to the
  // end of the text.
  EXPECT_EQ(Data("abcdef").substring(2, 4), "cd");
  EXPECT_EQ(Data("abcdef").substring(2, -1), "cdef");
  EXPECT_EQ(Data(-17), "-17");
  // INT_MIN's magnitude does not fit in an int, so this checks that the conversion does not negate
  // it in int.
  EXPECT_EQ(Data(std::numeric_limits<int>::min()), "-2147483648");
  EXPECT_EQ(Data(std::numeric_limits<int>::max()), "2147483647");
  const unsigned char bytes[] = {0x0f, 0xa0};
  // Each byte gives two lowercase hex digits, keeping the leading zero of 0x0f.
  EXPECT_EQ(Data::hexFromBytes(bytes, 2), "0fa0");
}

}  // namespace
}  // namespace vx
