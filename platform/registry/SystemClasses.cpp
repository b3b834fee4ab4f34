/*
 * Looks up a text value among the classes: the user's HKEY_CLASSES_ROOT through RegGetString
 * first, then a read-only hive file in the system registry folder, parsed afresh on each lookup.
 */
#include "platform/registry/SystemClasses.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/registry/Hive.hpp"
#include "platform/registry/Registry.hpp"

namespace vx {
namespace {

constexpr const char* kClassesRoot = "HKEY_CLASSES_ROOT";

// Read at every lookup: classes are looked up when an object is created, rarely, and a package
// installed or removed meanwhile is seen at once.
LONG systemString(const std::string& subKey, const std::string& name, std::string* value) {
  std::ifstream file(systemRegistryDirectory() + "/" + kClassesRoot + ".reg", std::ios::binary);
  if (!file) return ERROR_FILE_NOT_FOUND;
  std::ostringstream text;
  text << file.rdbuf();
  // A file larger than kMaxHiveBytes is treated as absent rather than parsed.
  if (text.str().size() > kMaxHiveBytes) return ERROR_FILE_NOT_FOUND;
  Hive hive = Hive::parse(kClassesRoot, text.str());
  RegKeyData* key = hive.findKey(subKey);
  RegValue* found = key ? key->findValue(name) : nullptr;
  // Only REG_SZ and REG_EXPAND_SZ count; a value of any other type reads as not found, the same
  // error as a missing key.
  if (!found || (found->type != REG_SZ && found->type != REG_EXPAND_SZ)) return ERROR_FILE_NOT_FOUND;
  // The stored data may keep its terminating NUL, so trailing NULs are stripped after copying:
  // data "abc\0" yields "abc".
  value->assign(found->data.begin(), found->data.end());
  while (!value->empty() && value->back() == '\0') value->pop_back();
  return ERROR_SUCCESS;
}

}  // namespace

std::string systemRegistryDirectory() {
  // An empty VX_SYSTEM_REGISTRY_DIR counts as unset.
  if (const char* dir = std::getenv("VX_SYSTEM_REGISTRY_DIR"); dir && *dir) return dir;
  return VX_SYSTEM_REGISTRY_DEFAULT;
}

LONG ClassesGetString(const std::string& subKey, const std::string& name, std::string* value) {
  // Any failure from the user's registry, not only a missing value, falls through to the system
  // hive.
  if (RegGetString(HKEY_CLASSES_ROOT, subKey.c_str(), name.c_str(), value) == ERROR_SUCCESS) return ERROR_SUCCESS;
  return systemString(subKey, name, value);
}

}  // namespace vx
