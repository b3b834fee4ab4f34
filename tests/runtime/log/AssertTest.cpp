/*
 * Tests Assert, whose behaviour depends on the AssertMode value under a system key in
 * HKEY_LOCAL_MACHINE, or on a replaced mode source. One mode does nothing, one logs one line, and
 * the default shows a message box and logs the answer. Only Retry makes Assert return true. SetUp
 * sets the log identity and installs a message box backend that records the box and returns a
 * scripted answer, and TearDown restores the headless backend.
 */
#include "runtime/log/Assert.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "platform/registry/Registry.hpp"
#include "platform/ui/MessageBox.hpp"
#include "runtime/log/Log.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx {
namespace {

constexpr const char* kSystemKey = "SOFTWARE\\Orvi Media\\System";

struct ShownBox {
  int count = 0;
  std::string text;
  std::string caption;
  UINT flags = 0;
};

class AssertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogIdentity("SIP", "Ordane Communication", "SIP Orvi Phone SDK Ordane");
    // Captures this, so every box lands in shown_ and gets answer_ back.
    SetMessageBoxBackend([this](HWND, const std::string& text, const std::string& caption, UINT flags) {
      ++shown_.count;
      shown_.text = text;
      shown_.caption = caption;
      shown_.flags = flags;
      return answer_;
    });
  }
  void TearDown() override {
    // A null backend is the headless one, which picks an answer itself.
    SetMessageBoxBackend(nullptr);
    SetLogIdentity("Unknown", "", "");
  }
  void setAssertMode(DWORD mode) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSystemKey, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    // The result of RegSetValueEx is not checked here.
    RegSetValueEx(key, "AssertMode", REG_DWORD, reinterpret_cast<BYTE*>(&mode), sizeof mode);
    RegCloseKey(key);
  }

  test::TempRegistry registry_;
  test::LogCapture log_{2};
  ShownBox shown_;
  int answer_ = IDIGNORE;
};

TEST_F(AssertTest, ModeZeroShowsAndLogsNothing) {
  setAssertMode(kAssertSilent);
  EXPECT_FALSE(Assert("/src/runtime/VXLock.cpp", 89, nullptr));
  EXPECT_EQ(shown_.count, 0);
  EXPECT_EQ(log_.text(), "");
}

TEST_F(AssertTest, ModeOneLogsOneLineAndReturnsFalse) {
  setAssertMode(kAssertLogOnly);
  EXPECT_FALSE(Assert("/src/runtime/VXLock.cpp", 89, nullptr));
  EXPECT_EQ(shown_.count, 0);
  std::string text = log_.text();
  // Log lines end in LF followed by CR, and the file path is cut down to its base name.
  std::regex oneLine(R"(\[[0-9]+, SIP, ASSERT, [0-9a-f]+, [0-9a-f]+, 0, 0\] )"
                     R"(ASSERT : log_test, VXPhoneSIP W32 5\.05\.69 OD, File : VXLock\.cpp, Line : 89, \n\r)");
  EXPECT_TRUE(std::regex_match(text, oneLine)) << text;
}

// No AssertMode value is written, so the default mode applies.
TEST_F(AssertTest, DefaultModeShowsTheDialogAndRetryAsksForTheDebugger) {
  answer_ = IDRETRY;
  EXPECT_TRUE(Assert("dir/File.cpp", 12, "count > 0"));
  ASSERT_EQ(shown_.count, 1);
  EXPECT_EQ(shown_.caption, "SIP Orvi Phone SDK Ordane");
  EXPECT_EQ(shown_.flags, 0x210012u);
  EXPECT_EQ(shown_.text,
            "Unexpected failure.\n\n"
            "Program : log_test\n"
            "Version : VXPhoneSIP W32 5.05.69 OD\n"
            "File : File.cpp\n"
            "Line : 12\n"
            "Expression : count > 0\n"
            "\n"
            "Contact Ordane Communication with the above information.");
  std::string text = log_.text();
  EXPECT_NE(text.find("] ASSERT : log_test, VXPhoneSIP W32 5.05.69 OD, File : File.cpp, Line : 12, "
                      "Expression : count > 0.\n\r"),
            std::string::npos);
  // After the box closes, a second line repeats the entry and adds the answer.
  EXPECT_NE(text.find("Expression : count > 0. Retried.\n\r"), std::string::npos) << text;
}

TEST_F(AssertTest, IgnoreReturnsFalseAndHeadlessNeverAborts) {
  answer_ = IDIGNORE;
  EXPECT_FALSE(Assert("a.cpp", 1, nullptr));
  EXPECT_NE(log_.text().find(" Ignored.\n\r"), std::string::npos);

  SetMessageBoxBackend(nullptr);  // headless: the harmless answer
  EXPECT_FALSE(Assert("a.cpp", 2, nullptr));
  // With no expression the text after "Line : 2," is empty, leaving two spaces before Ignored.
  EXPECT_NE(log_.text().find("Line : 2,  Ignored.\n\r"), std::string::npos);
}

// A headless run answers boxes nobody sees: the log says which box and what it answered.
TEST_F(AssertTest, TheHeadlessMessageBoxLogsWhatItAnswered) {
  SetMessageBoxBackend(nullptr);
  struct Case {
    UINT flags;
    int scripted;
    const char* answered;
  };
  // Unscripted, the headless box answers No to MB_YESNO and Ignore to MB_ABORTRETRYIGNORE.
  // ScriptMessageBoxAnswer sets the answer for the next box.
  for (Case c : {Case{MB_OK, 0, "OK"}, Case{MB_YESNO, 0, "No"}, Case{MB_YESNO, IDYES, "Yes"},
                 Case{MB_ABORTRETRYIGNORE, 0, "Ignore"}}) {
    if (c.scripted) ScriptMessageBoxAnswer(c.scripted);
    MessageBox(0, "Keep the changes?", "Settings", c.flags);
    std::string line = "MessageBox(\"Settings\", \"Keep the changes?\", 0x" +
                       (std::ostringstream() << std::hex << c.flags).str() + ") answered " + c.answered;
    EXPECT_NE(log_.text().find(line), std::string::npos) << line << "\n" << log_.text();
  }
}

// The percent signs in the file name and the expression appear unchanged, so neither is used as a
// format string.
TEST_F(AssertTest, PercentSignsInTheTextAreLoggedLiterally) {
  setAssertMode(kAssertLogOnly);
  Assert("100%s.cpp", 3, "x %n %s");
  EXPECT_NE(log_.text().find("File : 100%s.cpp, Line : 3, Expression : x %n %s.\n\r"), std::string::npos)
      << log_.text();
}

TEST_F(AssertTest, ModeSourceCanBeReplaced) {
  // A custom source replaces the registry lookup, and nullptr restores it.
  SetAssertModeSource([]() -> DWORD { return kAssertSilent; });
  EXPECT_FALSE(Assert("a.cpp", 1, nullptr));
  EXPECT_EQ(log_.text(), "");
  SetAssertModeSource(nullptr);
  EXPECT_FALSE(Assert("a.cpp", 1, nullptr));
  EXPECT_EQ(shown_.count, 1) << "back to the registry's default mode";
}

}  // namespace
}  // namespace vx
