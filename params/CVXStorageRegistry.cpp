/*
 * Keeps a group's values under one registry key. open() opens, or creates, the group key or the
 * parameter's section subkey anew for each read, write or delete. It returns a Key that closes the
 * handle when it goes out of scope. Every write goes through write(), which logs any failure.
 * Reads log, then fall back to the default, when the value is missing, too large or of another
 * type. BeginBatch gives the group an object that holds a RegWriteBatch on the root for as long as
 * it lives.
 */
#include "params/CVXStorageRegistry.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "params/CVXArchiveParameter.hpp"
#include "params/ParamsConfig.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

using paramsconfig::kRegistryChannel;

// Both rights are requested on every open, because the same handle also serves the deletes made
// while reading.
constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;

// Copies at most size - 1 characters and then a NUL. Its only caller returns early on a zero size,
// where size - 1 would wrap.
void copyDefault(char* buffer, std::size_t size, const char* defaultValue) {
  std::size_t length = defaultValue ? strnlen(defaultValue, size - 1) : 0;
  std::memcpy(buffer, defaultValue, length);
  buffer[length] = '\0';
}

}  // namespace

// An open registry key, closed when it goes out of scope.
class CVXStorageRegistry::Key {
 public:
  Key(LONG error, HKEY handle) : error_(error), handle_(handle) {}
  // Moving nulls the source handle, so the key is closed only once.
  Key(Key&& other) noexcept : error_(other.error_), handle_(std::exchange(other.handle_, nullptr)) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    // A Key built from a failed open holds null and closes nothing.
    if (handle_) RegCloseKey(handle_);
  }
  LONG error() const { return error_; }
  HKEY get() const { return handle_; }

 private:
  LONG error_;
  HKEY handle_;
};

// The key is created and closed at once. A failure is only logged, and each later open tries again
// and reports its own error.
CVXStorageRegistry::CVXStorageRegistry(HKEY root, std::string path) : root_(root), path_(std::move(path)) {
  HKEY key = nullptr;
  LONG error = RegCreateKeyEx(root_, path_.c_str(), REG_OPTION_NON_VOLATILE, kAccess, &key, nullptr);
  if (error == ERROR_SUCCESS) {
    RegCloseKey(key);
  } else {
    Log(kRegistryChannel, LOG_ERROR, "Error %li creating key %s", static_cast<long>(error), path_.c_str());
  }
}

// Opening first spares the hive's write lock when the key exists, which it nearly always does.
CVXStorageRegistry::Key CVXStorageRegistry::open(const CVXArchiveParameter& parameter) const {
  // For example, path_ "A\\B" with section "Net" gives "A\\B\\Net"; an empty section uses the
  // group key itself.
  std::string path = parameter.Section().empty() ? path_ : path_ + "\\" + parameter.Section();
  HKEY key = nullptr;
  LONG error = RegOpenKeyEx(root_, path.c_str(), 0, kAccess, &key);
  // Only a missing key is created; any other error, such as access denied, is passed back in the
  // Key.
  if (error == ERROR_FILE_NOT_FOUND) {
    error = RegCreateKeyEx(root_, path.c_str(), REG_OPTION_NON_VOLATILE, kAccess, &key, nullptr);
  }
  // The handle is kept only on success, so the destructor never closes a handle from a failed
  // call.
  return Key(error, error == ERROR_SUCCESS ? key : nullptr);
}

void CVXStorageRegistry::write(const CVXArchiveParameter& parameter, DWORD type, const BYTE* data, std::size_t size) {
  Key key = open(parameter);
  LONG error = key.error();
  if (error == ERROR_SUCCESS) {
    error = RegSetValueEx(key.get(), parameter.Key().c_str(), type, data, static_cast<DWORD>(size));
  }
  // A failed open and a failed set both end up in this one log line.
  if (error != ERROR_SUCCESS) Log(kRegistryChannel, LOG_ERROR, "Error %li setting value", static_cast<long>(error));
}

void CVXStorageRegistry::WriteULong(const CVXArchiveParameter& parameter, DWORD value) {
  // The size is 4 bytes, the size a REG_DWORD value has.
  write(parameter, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void CVXStorageRegistry::ReadULong(const CVXArchiveParameter& parameter, DWORD& value, DWORD defaultValue) {
  Key key = open(parameter);
  LONG error = key.error();
  DWORD type = REG_NONE;
  DWORD read = 0;
  // A stored value longer than 4 bytes makes the query fail with ERROR_MORE_DATA, which takes the
  // default path below.
  DWORD size = sizeof read;
  if (error == ERROR_SUCCESS) {
    error = RegQueryValueEx(key.get(), parameter.Key().c_str(), &type, reinterpret_cast<BYTE*>(&read), &size);
  }
  if (error != ERROR_SUCCESS) {
    Log(kRegistryChannel, LOG_INFO, "Error %li querying value, returning default value", static_cast<long>(error));
    value = defaultValue;
    return;
  }
  // A 4-byte value of another type, such as REG_BINARY, is still refused here.
  if (type != REG_DWORD || size != sizeof read) {
    Log(kRegistryChannel, LOG_WARNING, "Error in type (%ld) querying value, returning default value",
        static_cast<long>(type));
    value = defaultValue;
    return;
  }
  value = read;
  // `value` is set before the delete, so a failed delete changes nothing for the caller.
  if (read == defaultValue) RegDeleteValue(key.get(), parameter.Key().c_str());
}

void CVXStorageRegistry::WriteString(const CVXArchiveParameter& parameter, const char* text) {
  // The + 1 stores the NUL with the text, so "abc" writes 4 bytes.
  write(parameter, REG_SZ, reinterpret_cast<const BYTE*>(text), std::strlen(text) + 1);
}

void CVXStorageRegistry::ReadString(const CVXArchiveParameter& parameter, char* buffer, std::size_t size,
                                    const char* defaultValue) {
  if (size == 0) return;
  Key key = open(parameter);
  LONG error = key.error();
  DWORD type = REG_NONE;
  // Holds the buffer's capacity going in and the bytes read coming out. A longer value fails with
  // ERROR_MORE_DATA and gives the default.
  DWORD length = static_cast<DWORD>(size);
  if (error == ERROR_SUCCESS) {
    error = RegQueryValueEx(key.get(), parameter.Key().c_str(), &type, reinterpret_cast<BYTE*>(buffer), &length);
  }
  if (error != ERROR_SUCCESS) {
    Log(kRegistryChannel, LOG_INFO, "Error %li querying value, returning default value", static_cast<long>(error));
    copyDefault(buffer, size, defaultValue);
    return;
  }
  // Any other type, including REG_EXPAND_SZ, falls back to the default.
  if (type != REG_SZ) {
    Log(kRegistryChannel, LOG_WARNING, "Error in type (%ld) querying value, returning default value",
        static_cast<long>(type));
    copyDefault(buffer, size, defaultValue);
    return;
  }
  // A hand-edited hive may hold a text without its NUL.
  buffer[length < size ? length : size - 1] = '\0';
  // For example, size 8 and an 8-byte value without its NUL give length 8, so the terminator goes
  // at index 7 and the text is cut to 7 characters. A text equal to its default is then removed
  // from the registry, with a null default compared as "".
  if (std::strcmp(buffer, defaultValue ? defaultValue : "") == 0) RegDeleteValue(key.get(), parameter.Key().c_str());
}

void CVXStorageRegistry::WriteBytes(const CVXArchiveParameter& parameter, const BYTE* data, std::size_t length) {
  write(parameter, REG_BINARY, data, length);
}

bool CVXStorageRegistry::ReadBytes(const CVXArchiveParameter& parameter, BYTE* buffer, std::size_t& length) {
  Key key = open(parameter);
  LONG error = key.error();
  DWORD type = REG_NONE;
  DWORD size = static_cast<DWORD>(length);
  if (error == ERROR_SUCCESS) error = RegQueryValueEx(key.get(), parameter.Key().c_str(), &type, buffer, &size);
  // Zeroed before the checks, so every failing path reports nothing read.
  length = 0;
  if (error != ERROR_SUCCESS) {
    Log(kRegistryChannel, LOG_INFO, "Error %li querying value", static_cast<long>(error));
    return false;
  }
  // A buffer too small for the value has already failed above with ERROR_MORE_DATA.
  if (type != REG_BINARY) {
    Log(kRegistryChannel, LOG_WARNING, "Error in type (%ld) querying value", static_cast<long>(type));
    return false;
  }
  length = size;
  return true;
}

// A value that is already absent is what a delete asks for, so only other errors are reported.
void CVXStorageRegistry::Delete(const CVXArchiveParameter& parameter) {
  Key key = open(parameter);
  LONG error = key.error();
  if (error == ERROR_SUCCESS) error = RegDeleteValue(key.get(), parameter.Key().c_str());
  if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) {
    Log(kRegistryChannel, LOG_ERROR, "Error %li deleting the value", static_cast<long>(error));
  }
}

namespace {
// Its only job is to own a RegWriteBatch; destroying this object destroys that batch.
class RegistryBatch final : public CVXStorageBatch {
 public:
  explicit RegistryBatch(HKEY root) : batch_(root) {}

 private:
  RegWriteBatch batch_;
};
}  // namespace

// Each call starts a new batch on the root hive; path_ plays no part in it.
std::unique_ptr<CVXStorageBatch> CVXStorageRegistry::BeginBatch() { return std::make_unique<RegistryBatch>(root_); }

}  // namespace vx
