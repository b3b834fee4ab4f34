/*
 * Tests ClassesGetString, which looks class registrations up in the user's HKEY_CLASSES_ROOT first
 * and otherwise in a system hive. That hive is a file named HKEY_CLASSES_ROOT.reg in the folder
 * given by VX_SYSTEM_REGISTRY_DIR. SetUp makes a fresh temp folder and points the variable at it,
 * and TearDown unsets the variable and removes the folder. Tests write the system hive file
 * directly, and write the user's registration through the ordinary Reg* calls.
 */
#include "platform/registry/SystemClasses.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/Registry.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx {
namespace {

// The class key used both in the system hive text and by registerForUser.
constexpr const char* kServerKey = "CLSID\\{4E2A9D31-7B06-4C5F-A1E8-93D0B62F5C17}\\InprocServer32";

// A user's registry and a package's system hive, each in a folder of its own.
class SystemClassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/vx-system-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    systemDir_ = pattern;
    ::setenv("VX_SYSTEM_REGISTRY_DIR", systemDir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VX_SYSTEM_REGISTRY_DIR");
    std::filesystem::remove_all(systemDir_);
  }

  void writeSystemHive(const std::string& text) {
    std::ofstream(systemDir_ + "/HKEY_CLASSES_ROOT.reg") << text;
  }
  // Writes the key's default value (empty name). A failed ASSERT here leaves only this helper, not
  // the test.
  static void registerForUser(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_WRITE, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "", REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                            static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  test::TempRegistry user_;
  std::string systemDir_;
};

// Uses bare LF line ends and @= for default values; the tests expect the system hive to parse that
// way.
const char* const kSystemHive =
    "REGEDIT4\n\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{4E2A9D31-7B06-4C5F-A1E8-93D0B62F5C17}\\InprocServer32]\n"
    "@=\"/usr/lib/vocarix/libVXSipAx.so\"\n\n"
    "[HKEY_CLASSES_ROOT\\VXSIPAx.VXSIP]\n"
    "@=\"VXSIP Control\"\n\n"
    "[HKEY_CLASSES_ROOT\\VXSIPAx.VXSIP\\CLSID]\n"
    "@=\"{4E2A9D31-7B06-4C5F-A1E8-93D0B62F5C17}\"\n";

TEST_F(SystemClassesTest, PackageRegistrationServesEveryUser) {
  writeSystemHive(kSystemHive);
  std::string value;
  ASSERT_EQ(ClassesGetString(kServerKey, "", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, "/usr/lib/vocarix/libVXSipAx.so");
  ASSERT_EQ(ClassesGetString("vxsipax.vxsip\\clsid", "", &value), ERROR_SUCCESS);  // names fold case
  EXPECT_EQ(value, "{4E2A9D31-7B06-4C5F-A1E8-93D0B62F5C17}");
}

TEST_F(SystemClassesTest, UsersOwnRegistrationWins) {
  writeSystemHive(kSystemHive);
  // The user's own registration names a different library path than the package's, and that path
  // must be returned.
  registerForUser("/home/alice/build/libVXSipAx.so");
  std::string value;
  ASSERT_EQ(ClassesGetString(kServerKey, "", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, "/home/alice/build/libVXSipAx.so");
}

// Without a package (or once it is removed) only the user's registrations count.
TEST_F(SystemClassesTest, NoSystemHiveFindsNothing) {
  std::string value;
  EXPECT_EQ(ClassesGetString(kServerKey, "", &value), ERROR_FILE_NOT_FOUND);
  // A hive that has CLSID but not this class still finds nothing.
  writeSystemHive("REGEDIT4\n\n[HKEY_CLASSES_ROOT\\CLSID]\n");
  EXPECT_EQ(ClassesGetString(kServerKey, "", &value), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace vx
