/*
 * Checks that the number helpers ignore the process locale and accept only a whole, plain decimal
 * text. CommaLocale compiles a German locale into a temporary folder, points LOCPATH at it and
 * switches to it for its lifetime, then restores the C locale. The first test skips when the
 * locale cannot be built, and fails if printf is unaffected, since that would prove nothing.
 */
#include "desktop/core/text/Numbers.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vx::desktop {
namespace {

// Builds a German locale (decimal comma) in a folder of the test's own, as GTK would apply it.
class CommaLocale {
 public:
  CommaLocale() {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/vx-locale-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::string command = "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
    built_ = std::system(command.c_str()) == 0;
    ::setenv("LOCPATH", dir_.c_str(), 1);
    // LOCPATH is set before setlocale so the C library looks in the folder just built.
    active_ = built_ && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() {
    // Returns to the C locale before the folder is removed, so no later test runs under a locale
    // whose files are gone.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir_);
  }
  bool active() const { return active_; }

 private:
  std::string dir_;
  bool built_ = false;
  bool active_ = false;
};

TEST(Numbers, SameTextUnderACommaLocale) {
  CommaLocale german;
  if (!german.active()) GTEST_SKIP() << "localedef could not build de_DE";
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.1f", 1.5);
  ASSERT_STREQ(printed, "1,5") << "the locale does not change printf, so this test would show nothing";

  EXPECT_EQ(formatDouble(1.5), "1.5");
  EXPECT_EQ(formatInt(-1234567), "-1234567");
  EXPECT_EQ(parseDouble("1.5"), 1.5);
  // A decimal comma is refused even while the locale itself writes one.
  EXPECT_EQ(parseDouble("1,5"), std::nullopt);
  EXPECT_EQ(parseInt("65535"), 65535);
}

TEST(Numbers, OnlyTheWholeTextIsANumber) {
  // Signs are accepted. Blanks on either side, trailing letters, a value past long long and a hex
  // prefix each give no value.
  struct Case {
    const char* text;
    std::optional<long long> value;
  } cases[] = {{"0", 0},       {"+7", 7},        {"-3", -3},         {"", std::nullopt},
               {" 1", std::nullopt}, {"1 ", std::nullopt}, {"12a", std::nullopt}, {"99999999999999999999", std::nullopt},
               {"0x10", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parseInt(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace vx::desktop
