/*
 * Gives each parameter test its own TempRegistry and releases all eight group singletons before
 * and after the test. The templated helpers read and write values directly under the key that a
 * group's traits name. Tests can use them to seed what a group loads or to check what it saved,
 * without going through the group itself. ShownAsserts captures assertion dialogs so that a test
 * can run unattended and check their text.
 */
#pragma once
// A fresh registry and freshly created parameter groups for each test.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "params/CVXApplicationParam.hpp"
#include "params/CVXAudioParam.hpp"
#include "params/CVXHandsetParam.hpp"
#include "params/CVXLoginParam.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "params/CVXSystemParam.hpp"
#include "platform/registry/Registry.hpp"
#include "platform/ui/MessageBox.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx::test {

inline void releaseAllGroups() {
  CVXSIPParam::Release();
  CVXApplicationParam::Release();
  CVXSystemParam::Release();
  CVXNatParam::Release();
  CVXNetworkParam::Release();
  CVXHandsetParam::Release();
  CVXAudioParam::Release();
  CVXLoginParam::Release();
}

template <typename G>
HKEY rootOf() {
  // A CurrentUser hive maps to HKEY_CURRENT_USER, and every other hive maps to HKEY_LOCAL_MACHINE.
  return G::kTraits.hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

template <typename G>
std::string keyOf(const char* section = nullptr) {
  std::string path = G::kTraits.keyPath;
  // With no section the path is the group's own key; with a section such as "Rtp" it is keyPath +
  // "\Rtp".
  return section ? path + "\\" + section : path;
}

template <typename G>
std::optional<DWORD> storedDword(const char* name, const char* section = nullptr) {
  DWORD value = 0;
  // A missing value or a failed read gives nullopt, so a test can tell an absent value from a
  // stored zero.
  if (RegGetDword(rootOf<G>(), keyOf<G>(section).c_str(), name, &value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

template <typename G>
std::optional<std::string> storedString(const char* name, const char* section = nullptr) {
  std::string value;
  if (RegGetString(rootOf<G>(), keyOf<G>(section).c_str(), name, &value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

template <typename G>
void storeRaw(const char* name, DWORD type, const void* data, DWORD size, const char* section = nullptr) {
  HKEY key = nullptr;
  // ASSERT inside a void helper returns only from the helper, and the calling test goes on after
  // the failure is recorded.
  ASSERT_EQ(RegCreateKeyEx(rootOf<G>(), keyOf<G>(section).c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, name, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

template <typename G>
void storeDword(const char* name, DWORD value, const char* section = nullptr) {
  storeRaw<G>(name, REG_DWORD, &value, sizeof value, section);
}

template <typename G>
void storeString(const char* name, const std::string& value, const char* section = nullptr) {
  // The size includes the terminating NUL, so "abc" is stored as four bytes.
  storeRaw<G>(name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1), section);
}

// Names of the values kept under a group's key (or its section subkey).
template <typename G>
std::vector<std::string> storedNames(const char* section = nullptr) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  // A key that does not exist gives an empty list.
  if (RegOpenKeyEx(rootOf<G>(), keyOf<G>(section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  char name[256];
  DWORD size = sizeof name;
  DWORD type = 0;
  // The size is both input and output, so it is reset to the buffer's size before each next call;
  // the loop ends at the first failure, which includes running out of values.
  for (DWORD i = 0; RegEnumValue(key, i, name, &size, &type) == ERROR_SUCCESS; ++i, size = sizeof name) {
    names.emplace_back(name);
  }
  RegCloseKey(key);
  return names;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline std::string dataFile(const std::string& name) { return std::string(VX_TEST_DATA_DIR) + "/" + name; }

// Records the assertion dialogs shown while it lives, answering Ignore.
class ShownAsserts {
 public:
  ShownAsserts() {
    // The backend answers IDIGNORE so that the asserting code keeps running, and the texts are
    // kept in the order they were shown.
    SetMessageBoxBackend([this](HWND, const std::string& text, const std::string&, UINT) {
      texts.push_back(text);
      return IDIGNORE;
    });
  }
  ~ShownAsserts() { SetMessageBoxBackend(nullptr); }
  // Copies are deleted because the installed callback captures this.
  ShownAsserts(const ShownAsserts&) = delete;
  ShownAsserts& operator=(const ShownAsserts&) = delete;

  std::vector<std::string> texts;
};

class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override { releaseAllGroups(); }
  void TearDown() override {
    releaseAllGroups();
    // These settings are reset as well, so one test's choice does not reach the next.
    CVXSIPParam::UseRegistry(false);
    CVXHandsetParam::SetForeignServiceProbe(nullptr);
  }

  TempRegistry registry_;
};

}  // namespace vx::test
