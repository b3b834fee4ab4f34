/*
 * Moves each settings page's values between the stored Properties and the dialog. Each init method
 * reads Properties, and initToolbar also reads the host's dock state. Each apply method writes the
 * page back and mirrors some values into SettingsCache. The logon and toolbar applies also tell
 * the host about changes that must show at once. initToolbar must run before applyToolbar, because
 * the redock decision depends on whether the frame was docked when the page was filled.
 */
#include "desktop/core/sheet/ConfigSheet.hpp"

#include <algorithm>
#include <filesystem>

#include "desktop/core/settings/SettingsDefaults.hpp"
#include "desktop/core/sheet/SheetDefaults.hpp"
#include "desktop/core/strings/StringIds.hpp"

namespace vx::desktop {
namespace {

// Strips spaces, tabs and line ends at both ends. Empty or all-whitespace text gives an empty
// string.
std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "(XX) name" -> "XX", upper-cased; empty when the entry has no code.
std::string codeOf(const std::string& entry) {
  // At least two characters must follow '(', so "(de) German" gives "DE" while "(E" or text
  // without a parenthesis gives empty. Only ASCII a to z are raised to capitals.
  std::size_t open = entry.find('(');
  if (open == std::string::npos || entry.size() < open + 3) return {};
  std::string code = entry.substr(open + 1, 2);
  std::transform(code.begin(), code.end(), code.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return code;
}

}  // namespace

ConfigSheet::ConfigSheet(Properties& properties, SettingsCache& cache, SheetHost& host, std::string dataFolder)
    : properties_(properties), cache_(cache), host_(host), dataFolder_(std::move(dataFolder)) {}

LogonValues ConfigSheet::initLogon() const {
  // The names "Name" and "Key" are the same ones applyLogon writes, so the page shows what it last
  // stored.
  return {properties_.autoLogon(), properties_.readCredential("Name"), properties_.readCredential("Key")};
}

void ConfigSheet::applyLogon(const LogonValues& values) {
  // Only the password is trimmed; the name is stored and offered exactly as typed.
  std::string password = trimmed(values.password);
  properties_.writeCredential("Name", values.name);
  properties_.writeCredential("Key", password);
  properties_.writeInt("AutoLogon", values.autoLogon ? 1 : 0);
  cache_.autoLogon = values.autoLogon;
  // The host receives the same trimmed password that was stored, not the raw field.
  host_.offerCredentials(values.name, password);
}

// English is always offered; another language only when its table lies in the data folder.
GeneralValues ConfigSheet::initGeneral(const StringTable& strings) const {
  GeneralValues values;
  std::string current = properties_.language();
  // Reads the language names through the current table, so they appear translated where the table
  // holds them and in English otherwise.
  for (int id = strings::kFirstLanguageName; id <= strings::kLastLanguageName; ++id) {
    std::string entry = strings.text(id);
    std::string code = codeOf(entry);
    if (code.empty()) continue;
    std::error_code error;
    bool present = code == kDefaultLanguage ||
                   std::filesystem::is_regular_file(dataFolder_ + "/strings/" + code + ".tsv", error);
    if (!present) continue;
    // The index counts kept entries, not ids. For example, if DE's table is missing, ES at id 302
    // becomes index 1. If the stored code is not offered, language stays 0, the first entry kept.
    if (code == current) values.language = static_cast<int>(values.languages.size());
    values.languages.push_back(entry);
  }
  // With English alone the choice is disabled, and applyGeneral then leaves "Lang" untouched.
  values.languageEnabled = values.languages.size() > 1;
  values.showWindow = properties_.showWindowOnCall();
  // The box shows what the end of a call does, so OK on an untouched page changes nothing.
  values.autoHide = properties_.autoHideAfterCall();
  values.minimized = properties_.minimized();
  values.windowEffects = properties_.windowEffects();
  values.showBubbles = properties_.showBubbles();
  return values;
}

void ConfigSheet::applyGeneral(const GeneralValues& values) {
  // The index comes back from the dialog, so it is bounds-checked. An out-of-range or disabled
  // choice writes no language.
  if (values.languageEnabled && values.language >= 0 &&
      values.language < static_cast<int>(values.languages.size())) {
    std::string code = codeOf(values.languages[static_cast<std::size_t>(values.language)]);
    if (!code.empty()) properties_.writeText("Lang", code);
  }
  properties_.writeInt("ShowWindow", values.showWindow ? 1 : 0);
  properties_.writeInt("AutoHideWindow", values.autoHide ? 1 : 0);
  properties_.writeInt("Minimized", values.minimized ? 1 : 0);
  properties_.writeInt("WindowEffects", values.windowEffects ? 1 : 0);
  properties_.writeInt("ShowBubbles", values.showBubbles ? 1 : 0);
  // Only window effects and bubbles are mirrored into the cache here; the other three are written
  // to Properties alone.
  cache_.windowEffects = values.windowEffects;
  cache_.showBubbles = values.showBubbles;
}

ToolbarValues ConfigSheet::initToolbar() {
  // applyToolbar uses this to redock a frame that was floating when the page opened, even if the
  // side did not change.
  dockedAtInit_ = host_.docked();
  ToolbarValues values;
  values.toolbarMode = properties_.toolbarMode();
  // Out-of-range stored delays are shown clamped. For example, 0 shows as 1, and 5000 shows as
  // 1000 for unhide or 2000 for hide.
  values.unhideDelay = std::clamp(properties_.unhideDelay(), kMinDelay, kMaxUnhideDelay);
  values.hideDelay = std::clamp(properties_.hideDelay(), kMinDelay, kMaxHideDelay);
  // Any stored side other than the right value shows as left.
  values.side = host_.dockSide() == kToolbarSideRight ? kToolbarSideRightIndex : kToolbarSideLeftIndex;
  return values;
}

void ConfigSheet::applyToolbar(const ToolbarValues& values) {
  properties_.writeInt("UnhideDelay", values.unhideDelay);
  properties_.writeInt("HideDelay", values.hideDelay);
  properties_.writeInt("ToolbarMode", values.toolbarMode ? 1 : 0);
  // Maps the list index back to the stored side value, 0 or 2.
  properties_.writeInt("ToolbarSide", values.side == kToolbarSideRightIndex ? kToolbarSideRight : kToolbarSideLeft);
  ToolbarChange change;
  // The change is built from what Properties reads back after the writes, so the host gets stored
  // values rather than the page's raw ones.
  change.unhideDelay = properties_.unhideDelay();
  change.hideDelay = properties_.hideDelay();
  change.docked = properties_.toolbarMode();
  change.side = properties_.toolbarSide();
  // A redock happens only when docked now and either the side changed or the frame was floating
  // when the page was filled. If docked before and after on the same side, there is no redock; if
  // undocked, there is never one.
  change.redock = change.docked && (change.side != host_.dockSide() || !dockedAtInit_);
  host_.applyToolbar(change);
}

ProxyValues ConfigSheet::initProxy() const {
  return {properties_.useProxyCredentials(), properties_.readCredential("ProxyUsername"),
          properties_.readCredential("ProxyPassword")};
}

void ConfigSheet::applyProxy(const ProxyValues& values) {
  properties_.writeInt("UseProxyCredentials", values.useCredentials ? 1 : 0);
  // The cache is updated before the credentials are written, and nothing here tells the host.
  cache_.useProxyCredentials = values.useCredentials;
  properties_.writeCredential("ProxyUsername", values.user);
  properties_.writeCredential("ProxyPassword", values.password);
}

}  // namespace vx::desktop
