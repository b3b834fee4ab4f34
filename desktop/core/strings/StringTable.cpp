/*
 * Holds the built-in English texts and, optionally, one other language's table loaded from the
 * data folder. text() looks an id up in the loaded table first and falls back to English, so a
 * partial table still yields every known text. load() resets to English first and commits the new
 * texts and code together, and only when at least one line was accepted. A failed load therefore
 * leaves plain English, never a mix.
 */
#include "desktop/core/strings/StringTable.hpp"

#include <fstream>

#include "desktop/core/strings/StringIds.hpp"
#include "desktop/core/text/Numbers.hpp"

namespace vx::desktop {

namespace {

struct EnglishText {
  int id;
  std::string_view text;
};

using namespace strings;

// english() scans this list in order and returns the first entry with a matching id, so a later
// duplicate id would never be read. The two-letter codes in the 300 to 305 entries are what the
// language list and "Lang" use.
constexpr EnglishText kEnglish[] = {
    {kAbout, "About"},
    {kOpen, "Open"},
    {kConfigure, "Configure..."},
    {kLogin, "Login..."},
    {kExit, "Exit"},
    {kError, "Error"},
    {kLoginSuccessful, "Login successful"},
    {kInfo, "Info"},
    {kConnectionLost, "Connection has been lost"},
    {kConnectionRecovered, "Connection has been recovered"},
    {kUpdateDownloading, "Downloading update"},
    {kUpdateUnit, "kB complete"},
    {kUpdateCancel, "Cancel"},
    {kUpdateInstall, "Install"},
    {kUpdateFailed, "Couldn't download the new communicator"},
    {kUpdateAvailable, "New version %s is available\npress yes to download"},
    {kUpdateMandatory, "New version %s is available\npress yes to download.\nThis update is mandatory"},
    {kUpdateYes, "Yes"},
    {kUpdateNo, "No"},
    {kUpdateExit, "Exit"},
    {kSideLeft, "Left"},
    {kSideRight, "Right"},
    {kConfiguration, "Configuration"},
    {kCrashQuestion, "Critical error occured, would you like to save a dump?\nDumps help the development team to fix bugs."},
    {kCrashSaved, "Dump saved to '%s'.\nPlease send this file to support@vocarix.net."},
    {kProxyRefused, "The web proxy refused the proxy user name or password. Please check the proxy settings."},
    {kLogout, "Logout..."},
    {300, "(EN) English"},
    {301, "(DE) German"},
    {302, "(ES) Spanish"},
    {303, "(FR) French"},
    {304, "(VI) Vietnamese"},
    {305, "(CO) Spanish (Colombia)"},
    {kAboutCaption, "About vocarix communicator"},
    {kAboutNotice, "Copyright Ordane Communications. All rights reserved."},
    {kOk, "OK"},
    {kNoConnectionHeading, "No connection"},
    {kNoConnectionText, "The service cannot be reached right now."},
    {kNoConnectionRetry, "We keep trying and connect as soon as it answers."},
    {kUpdateCaption, "Vocarix communicator update"},
    {kUpdateProgressCaption, "vocarix communicator update"},
};

// Longest text line a table may hold; a longer one is not a text of ours.
constexpr std::size_t kMaxLineBytes = 4096;

// Only a backslash followed by n becomes a line break; any other backslash, including a trailing
// one, is copied as is. For example, the characters a, backslash, n, b give a, a line break, b.
std::string unescape(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += raw[i];
    }
  }
  return out;
}

}  // namespace

std::string_view StringTable::english(int id) {
  for (const EnglishText& entry : kEnglish) {
    if (entry.id == id) return entry.text;
  }
  return {};
}

bool StringTable::validCode(std::string_view code) {
  auto upperLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
  return code.size() == 2 && upperLetter(code[0]) && upperLetter(code[1]);
}

void StringTable::reset() {
  // Returns to the state of a default-constructed table: English with no loaded texts.
  code_ = "EN";
  texts_.clear();
}

bool StringTable::load(const std::string& folder, std::string_view code) {
  reset();
  // The code comes from the user's settings: only two capitals ever name a file.
  if (!validCode(code) || code == "EN") return false;
  std::ifstream in(folder + "/strings/" + std::string(code) + ".tsv");
  if (!in) return false;
  std::map<int, std::string> texts;
  std::string line;
  while (std::getline(in, line)) {
    // Skips over-long lines, empty lines and lines starting with '#'.
    if (line.size() > kMaxLineBytes || line.empty() || line[0] == '#') continue;
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // The id must be the whole field before the first tab, so "12 " or "x1" is skipped. Any later
    // tabs stay in the text.
    std::optional<long long> id = parseInt(std::string_view(line).substr(0, tab));
    // Ids English does not know are dropped, which keeps the table to the known set of texts.
    if (!id || english(static_cast<int>(*id)).empty()) continue;
    // A repeated id keeps its last line.
    texts[static_cast<int>(*id)] = unescape(std::string_view(line).substr(tab + 1));
  }
  // A file with no usable line counts as unreadable, and English stays selected.
  if (texts.empty()) return false;
  texts_ = std::move(texts);
  code_ = std::string(code);
  return true;
}

std::string StringTable::text(int id) const {
  auto found = texts_.find(id);
  if (found != texts_.end()) return found->second;
  // An id unknown to both the table and English gives an empty string.
  return std::string(english(id));
}

}  // namespace vx::desktop
