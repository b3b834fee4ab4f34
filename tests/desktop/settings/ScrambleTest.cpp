#include "desktop/core/settings/Scramble.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx::desktop {
namespace {

const std::string kPrefix(kScramblePrefix);

// Worked by hand from the rule: byte -1 at even and +1 at odd positions, low four bits first.
TEST(Scramble, KnownValuesBothWays) {
  struct Case {
    std::string clear;
    std::string stored;
  } cases[] = {
      {"", kPrefix},
      {"A", kPrefix + "KQ"},                    // 0x41 - 1 = 0x40
      {"ab", kPrefix + "K7p7"},                 // 0x60, 0x63
      {std::string("\0\xff", 2), kPrefix + "jjKK"},  // wraps both ways
      {"secret", kPrefix + "3m7737pmQ7zm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrambleText(c.clear), c.stored) << c.clear;
    EXPECT_EQ(UnscrambleText(c.stored), c.clear) << c.stored;
  }
}

TEST(Scramble, EveryByteAtEitherPositionComesBack) {
  std::string all;
  for (int round = 0; round < 2; ++round) {
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    all += 'x';  // the second round puts each byte at the other parity
  }
  EXPECT_EQ(UnscrambleText(ScrambleText(all)), all);
}

TEST(Scramble, ThePrefixIsSkippedUnchecked) {
  EXPECT_EQ(UnscrambleText(std::string(kScramblePrefix.size(), '#') + "KQ"), "A");
}

// A value we did not write reads as empty, never as bytes made up from it.
TEST(Scramble, DamagedValuesReadAsEmpty) {
  const std::string damaged[] = {
      "",
      "short",
      kPrefix.substr(0, 19),
      kPrefix,
      kPrefix + "K",          // odd tail
      kPrefix + "KQK",        // odd tail after a good pair
      kPrefix + "KX",         // symbol outside the alphabet
      kPrefix + "kq",         // the alphabet is case-sensitive
      kPrefix + "KQ\xc3\xa9",  // a multibyte character
      kPrefix + "KQ K",
  };
  for (const std::string& value : damaged) EXPECT_EQ(UnscrambleText(value), "") << value;
}

}  // namespace
}  // namespace vx::desktop
