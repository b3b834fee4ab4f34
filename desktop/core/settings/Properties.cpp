/*
 * Reads and writes the Properties values in the per-user settings key through the registry calls,
 * with defaults from one table; each read or write opens the key anew. Credentials go through
 * readCredential() and writeCredential(), which use the keyring for entries marked for it when a
 * SecretStore is given and otherwise keep the text scrambled. The named readers at the end turn
 * raw values into the meanings the program uses.
 */
#include "desktop/core/settings/Properties.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "desktop/core/settings/Scramble.hpp"
#include "desktop/core/settings/SettingsDefaults.hpp"
#include "platform/registry/Registry.hpp"

namespace vx::desktop {

namespace {

// findProperty() returns the first entry whose name matches without regard to case; only Key and
// ProxyPassword are marked for the keyring.
constexpr PropertyInfo kProperties[] = {
    {"ToolbarMode", ValueKind::Int, 0, {}, false},
    {"ToolbarSide", ValueKind::Int, kToolbarSideLeft, {}, false},
    // Missing position values centre the window; floatingRect computes that default.
    {"WindowPosX", ValueKind::Int, 0, {}, false},
    {"WindowPosY", ValueKind::Int, 0, {}, false},
    {"UnhideDelay", ValueKind::Int, 1, {}, false},
    {"HideDelay", ValueKind::Int, 1, {}, false},
    {"ShowWindow", ValueKind::Int, 1, {}, false},
    // The end of a call reads a missing value as 1, the settings page as 0; see the readers.
    {"AutoHideWindow", ValueKind::Int, 1, {}, false},
    {"Minimized", ValueKind::Int, 0, {}, false},
    {"WindowEffects", ValueKind::Int, 1, {}, false},
    {"ShowBubbles", ValueKind::Int, 0, {}, false},
    {"AutoLogon", ValueKind::Int, 0, {}, false},
    {"Name", ValueKind::Scrambled, 0, "", false},
    {"Key", ValueKind::Scrambled, 0, "", true},
    {"UseProxyCredentials", ValueKind::Int, 0, {}, false},
    {"ProxyUsername", ValueKind::Scrambled, 0, "", false},
    {"ProxyPassword", ValueKind::Scrambled, 0, "", true},
    {"Lang", ValueKind::Text, 0, kDefaultLanguage, false},
};

// Longest text value read back; the file is the user's and may hold anything.
constexpr DWORD kMaxTextBytes = 64 * 1024;

// Holds the settings key open for one read or write and closes it only if opening succeeded.
// Writing creates the key when it is missing; reading a missing key makes the object false.
class OpenKey {
 public:
  explicit OpenKey(bool forWriting) {
    if (forWriting) {
      DWORD disposition = 0;
      ok_ = RegCreateKeyEx(HKEY_CURRENT_USER, kPropertiesKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key_,
                           &disposition) == ERROR_SUCCESS;
    } else {
      ok_ = RegOpenKeyEx(HKEY_CURRENT_USER, kPropertiesKey, 0, KEY_READ, &key_) == ERROR_SUCCESS;
    }
  }
  ~OpenKey() {
    if (ok_) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  explicit operator bool() const { return ok_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  bool ok_ = false;
};

std::optional<DWORD> queryDword(std::string_view name) {
  OpenKey key(false);
  if (!key) return std::nullopt;
  DWORD type = 0, value = 0, size = sizeof value;
  std::string valueName(name);
  // A value of another type or size counts as missing, so readInt() falls back to the table
  // default.
  if (RegQueryValueEx(key.get(), valueName.c_str(), &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> queryText(std::string_view name) {
  OpenKey key(false);
  if (!key) return std::nullopt;
  std::string valueName(name);
  DWORD type = 0, size = 0;
  // The first query only learns the type and the byte size, terminator included. Anything that is
  // not a string, or is over 64 KiB, counts as missing.
  if (RegQueryValueEx(key.get(), valueName.c_str(), &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
      size > kMaxTextBytes) {
    return std::nullopt;
  }
  // The second query may report fewer bytes than the first, so the text is cut to the smaller size
  // and trailing NULs are dropped: "EN" stored as 3 bytes comes back as "EN".
  std::string text(size, '\0');
  if (RegQueryValueEx(key.get(), valueName.c_str(), &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(std::min<std::size_t>(size, text.size()));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace

std::span<const PropertyInfo> propertyTable() { return kProperties; }

const PropertyInfo* findProperty(std::string_view name) {
  for (const PropertyInfo& info : kProperties) {
    // The four-iterator std::equal also requires equal lengths, so "toolbarmode" finds ToolbarMode
    // but "Toolbar" finds nothing.
    if (std::equal(info.name.begin(), info.name.end(), name.begin(), name.end(),
                   [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); })) {
      return &info;
    }
  }
  return nullptr;
}

int Properties::readInt(std::string_view name) const {
  const PropertyInfo* info = findProperty(name);
  // A name not in the table falls back to 0; readText() gives an empty string in that case.
  int fallback = info ? info->defaultInt : 0;
  std::optional<DWORD> value = queryDword(name);
  return value ? static_cast<int>(*value) : fallback;
}

std::string Properties::readText(std::string_view name) const {
  const PropertyInfo* info = findProperty(name);
  std::optional<std::string> value = queryText(name);
  if (value) return *value;
  return info ? std::string(info->defaultText) : std::string();
}

bool Properties::present(std::string_view name) const { return queryText(name).has_value(); }

bool Properties::writeInt(std::string_view name, int value) {
  OpenKey key(true);
  if (!key) return false;
  // A negative value is stored as its 32-bit pattern and readInt() casts it back, so -1
  // round-trips.
  auto data = static_cast<DWORD>(value);
  std::string valueName(name);
  return RegSetValueEx(key.get(), valueName.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
         ERROR_SUCCESS;
}

bool Properties::writeText(std::string_view name, std::string_view value) {
  OpenKey key(true);
  if (!key) return false;
  std::string data(value);
  std::string valueName(name);
  return RegSetValueEx(key.get(), valueName.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>(data.size() + 1)) == ERROR_SUCCESS;
}

std::string Properties::readCredential(std::string_view name) const {
  const PropertyInfo* info = findProperty(name);
  // The keyring is asked under the table's spelling of the name; a missing keyring item falls back
  // to the key's scrambled copy.
  if (info && info->keyringFirst && secrets_) {
    if (std::optional<std::string> secret = secrets_->lookup(std::string(info->name))) return *secret;
  }
  return UnscrambleText(readText(name));
}

bool Properties::writeCredential(std::string_view name, std::string_view value) {
  const PropertyInfo* info = findProperty(name);
  // When no keyring stores it, the value goes into the key scrambled instead.
  if (info && info->keyringFirst && secrets_ && secrets_->store(std::string(info->name), std::string(value))) {
    // The keyring holds it now: no copy of it stays in the file, scrambled or not.
    OpenKey key(true);
    if (!key) return false;
    std::string valueName(name);
    LONG result = RegDeleteValue(key.get(), valueName.c_str());
    // A value that was never in the key counts as deleted. If the key cannot be opened here, the
    // result is false even though the keyring already holds the secret.
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
  }
  return writeText(name, ScrambleText(value));
}

void Properties::moveCredentialsToKeyring() {
  if (!secrets_) return;
  for (const PropertyInfo& info : kProperties) {
    // Each entry found in the key is unscrambled and handed to writeCredential(). Without an
    // answering keyring it is simply scrambled into the key again, and results are not checked.
    if (!info.keyringFirst || !present(info.name)) continue;
    writeCredential(info.name, UnscrambleText(readText(info.name)));
  }
}

int Properties::toolbarSide() const {
  return readInt("ToolbarSide") == kToolbarSideRight ? kToolbarSideRight : kToolbarSideLeft;
}

// Each coordinate is read directly, so a missing one centres the window rather than taking the
// table's 0. Example: a screen at 0,0 of 1920x1080 with a 400x300 window gives 760,390.
Rect Properties::floatingRect(const Rect& screen, int width, int height) const {
  std::optional<DWORD> x = queryDword("WindowPosX");
  std::optional<DWORD> y = queryDword("WindowPosY");
  int centreX = screen.x + screen.width / 2 - width / 2;
  int centreY = screen.y + screen.height / 2 - height / 2;
  return {x ? static_cast<int>(*x) : centreX, y ? static_cast<int>(*y) : centreY, width, height};
}

// Through readInt() a missing value takes the table default 1; autoHideChecked() reads the raw
// value, so there a missing value means unchecked.
bool Properties::autoHideAfterCall() const { return readInt("AutoHideWindow") != 0; }

bool Properties::autoHideChecked() const {
  std::optional<DWORD> value = queryDword("AutoHideWindow");
  return value && *value != 0;
}

std::string Properties::language() const {
  std::string code = readText("Lang");
  // Only ASCII a to z are raised, so "en" becomes "EN" and other bytes stay as they are.
  std::transform(code.begin(), code.end(), code.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return code;
}

}  // namespace vx::desktop
