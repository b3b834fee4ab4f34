/*
 * Checks how Log turns one call into output: one text line for the debugger sink, or one
 * fixed-size LogRecord for the device sink. An output switch read from the environment or the
 * registry chooses the sink, and Log caches that choice until ResetLogOutput clears it. LogCapture
 * picks the sink for a test and returns what was written. The fixture sets a log identity before
 * each test, restores an empty one afterwards, and gives each test a TempRegistry whose directory
 * holds the files it creates.
 */
#include "runtime/log/Log.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "platform/registry/Registry.hpp"
#include "runtime/log/LogConfig.hpp"
#include "runtime/log/LogLazy.hpp"
#include "runtime/log/LogRecord.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx {
namespace {

// Lowercase hex with no prefix or padding, the form the debugger line uses for the process and
// thread ids: 4660 becomes "1234".
std::string hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lx", value);
  return text;
}

class LogTest : public ::testing::Test {
 protected:
  // SetLogIdentity changes state that outlasts the test, which TearDown resets. Its first argument
  // appears in the debugger line as the field before the channel (", SIP, STM, ").
  void SetUp() override { SetLogIdentity("SIP", "Ordane Communication", "SIP Orvi Phone SDK Ordane"); }
  void TearDown() override { SetLogIdentity("Unknown", "", ""); }
  test::TempRegistry registry_;
};

TEST_F(LogTest, DebuggerLineHasTheExactLayout) {
  test::LogCapture capture(logconfig::kOutputDebugger);
  Log("STM", LOG_WARNING, "stream %d opened on %s", 7, "port 4000");

  std::string expectedTail = ", SIP, STM, " + hex(static_cast<unsigned long>(::getpid())) + ", " +
                             hex(static_cast<unsigned long>(::syscall(SYS_gettid))) +
                             ", 0, 1] stream 7 opened on port 4000\n\r";
  std::string line = capture.text();
  // The line must open with "[" and a run of digits, hold no newline inside, and end in LF then
  // CR; the leading fields are matched loosely and only the tail exactly.
  ASSERT_TRUE(std::regex_match(line, std::regex(R"(\[[0-9]+, [^\n]*\n\r)"))) << line;
  EXPECT_TRUE(line.ends_with(expectedTail)) << line;
}

TEST_F(LogTest, DeviceRecordHasTheFixedLayoutAndCutsItsFields) {
  test::LogCapture capture(logconfig::kOutputDevice);
  // This is longer than the 16-byte application field, so it is cut to 15 characters to leave room
  // for a terminator.
  SetLogIdentity("ApplicationNameLongerThan15", "", "");
  std::string channel(40, 'c');
  std::string message(300, 'm');
  // 40 channel bytes and 300 message bytes are cut to 31 and 255, one short of their 32- and
  // 256-byte fields.
  Log(channel.c_str(), 4, "%s", message.c_str());
  Log("SIP", LOG_TRACE, "second");

  std::string bytes = capture.text();
  // Each call writes exactly one record with nothing between records, so two calls give exactly
  // two records' bytes.
  ASSERT_EQ(bytes.size(), 2 * sizeof(LogRecord));
  LogRecord record;
  // The record is copied out rather than cast, since the captured string's buffer makes no
  // alignment promise for LogRecord.
  std::memcpy(&record, bytes.data(), sizeof record);
  EXPECT_EQ(record.reserved, 0u);
  EXPECT_EQ(record.level, 0u) << "level 4 is written as 0";
  EXPECT_EQ(record.processId, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(record.threadId, static_cast<std::uint32_t>(::syscall(SYS_gettid)));
  EXPECT_EQ(record.value, 0u);
  EXPECT_EQ(std::string(record.application, strnlen(record.application, 16)), "ApplicationName");
  EXPECT_EQ(std::string(record.channel, strnlen(record.channel, 32)), std::string(31, 'c'));
  EXPECT_EQ(std::string(record.message, strnlen(record.message, 256)), std::string(255, 'm'));

  std::memcpy(&record, bytes.data() + sizeof record, sizeof record);
  // LOG_TRACE is written as 3.
  EXPECT_EQ(record.level, 3u);
  EXPECT_STREQ(record.message, "second");
  // Zero-filled: nothing of the longer first record leaks into the second.
  EXPECT_EQ(record.message[7], '\0');
  EXPECT_EQ(record.message[255], '\0');
}

TEST_F(LogTest, NoOutputWhenTheSwitchIsAbsent) {
  test::LogCapture capture(logconfig::kOutputDebugger);
  ::unsetenv(logconfig::kOutputEnv);
  // Clears the cached switch, so the next Log looks it up again and finds nothing set.
  ResetLogOutput();
  Log("SIP", LOG_ERROR, "nobody hears this");
  EXPECT_EQ(capture.text(), "");
}

TEST_F(LogTest, SwitchIsReadFromTheRegistryOncePerProcess) {
  test::LogCapture capture(logconfig::kOutputDebugger);
  ::unsetenv(logconfig::kOutputEnv);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, logconfig::kOutputKey, 0, KEY_ALL_ACCESS, &key, nullptr),
            ERROR_SUCCESS);
  DWORD mode = logconfig::kOutputDebugger;
  RegSetValueEx(key, logconfig::kOutputValue, REG_DWORD, reinterpret_cast<BYTE*>(&mode), sizeof mode);
  // Makes the next Log read the registry value just written, since the environment variable is
  // gone.
  ResetLogOutput();
  Log("SIP", LOG_INFO, "first");

  // The first Log cached the switch, so turning it off now must not stop the second line.
  mode = logconfig::kOutputNone;
  RegSetValueEx(key, logconfig::kOutputValue, REG_DWORD, reinterpret_cast<BYTE*>(&mode), sizeof mode);
  RegCloseKey(key);
  Log("SIP", LOG_INFO, "second");
  std::string text = capture.text();
  EXPECT_NE(text.find("] first\n\r"), std::string::npos);
  EXPECT_NE(text.find("] second\n\r"), std::string::npos) << "the switch was read again";
}

TEST_F(LogTest, MissingDeviceSilencesOutputAndIsNotOpenedAgain) {
  test::LogCapture capture(logconfig::kOutputDevice);
  std::string device = registry_.dir() + "/device";
  ::setenv(logconfig::kDeviceEnv, device.c_str(), 1);
  // Drops the cached choice, so the next Log tries to open the device path, which does not exist
  // yet.
  ResetLogOutput();
  Log("SIP", LOG_ERROR, "lost");
  { std::FILE* f = std::fopen(device.c_str(), "w"); std::fclose(f); }
  // The file exists now, but after the failed open the device is not tried again, so nothing is
  // written to it.
  Log("SIP", LOG_ERROR, "lost too");
  EXPECT_EQ(std::filesystem::file_size(device), 0u);
  EXPECT_EQ(capture.text(), "");
}

TEST_F(LogTest, MessagesAreNotFormattedTwice) {
  test::LogCapture capture(logconfig::kOutputDebugger);
  // The argument holds %n and %s and must come out literally, which would fail if the formatted
  // text were used as a format again.
  Log("SIP", LOG_INFO, "%s", "100% sure %n %s");
  EXPECT_TRUE(capture.text().ends_with("] 100% sure %n %s\n\r"));
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// VX_LOG builds its arguments only when a line will be written: a copy of a datagram or a
// printed address costs nothing while logging is off.
TEST(LogMacroTest, ArgumentsAreEvaluatedOnlyWhenLoggingIsOn) {
  int built = 0;
  auto expensive = [&built] {
    ++built;
    return "text";
  };
  {
    test::LogCapture off(logconfig::kOutputNone);
    // Output is off, so VX_LOG must skip the whole call, including building its arguments.
    VX_LOG("SIP", LOG_TRACE, "%s", expensive());
    EXPECT_EQ(built, 0);
  }
  test::LogCapture on(logconfig::kOutputDebugger);
  // With output on, the argument is built exactly once and its text reaches the line.
  VX_LOG("SIP", LOG_TRACE, "%s", expensive());
  EXPECT_EQ(built, 1);
  EXPECT_NE(on.text().find("text"), std::string::npos);
}

}  // namespace
}  // namespace vx
