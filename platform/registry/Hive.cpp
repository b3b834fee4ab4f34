/*
 * Keeps one registry hive in memory as a map from case-folded key path to key data, and converts
 * it to and from REGEDIT4 text. Parsing splits the text into logical lines, follows bracketed key
 * headers that begin with the hive's root name, and turns value lines into string, dword, binary
 * or hex(type) values; lines it cannot read are kept under their key and written back by format.
 * Keys are created together with their ancestors, which lets subkeyNames find children by scanning
 * the sorted map for a path prefix. Each key finds values by name through a folded-name index kept
 * in step with its value vector.
 */
#include "platform/registry/Hive.hpp"

#include "platform/registry/Registry.hpp"

#include <cctype>
#include <cstdio>

namespace vx {
namespace {

// format always writes this header; parse skips either header wherever it appears as a whole line.
constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kHeaderV5 = "Windows Registry Editor Version 5.00";

// Only ASCII A to Z are folded; every other byte compares exactly, the same rule foldCase applies
// to key and value names.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Used by parse to match a header's root name against the hive's without case, e.g.
// "hkey_current_user" against "HKEY_CURRENT_USER".
bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

// A trailing '\r' is stripped so the CRLF lines that format writes read back cleanly; a leading
// '\r' is not.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Only backslash and double quote are escaped, e.g. a\b"c becomes "a\\b\"c"; unquote undoes this
// by taking the character after any backslash literally.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// Reads a quoted string at the start of `s`; advances `s` past it.
std::optional<std::string> unquote(std::string_view& s) {
  // On failure `s` is left unchanged; only a found closing quote advances it.
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    // A backslash as the last character is not an escape: it is kept as text, the loop ends
    // without a closing quote, and the result is nullopt.
    if (c == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

// A REG_SZ that can be written as a quoted line: one trailing NUL, no other NUL, no line breaks.
bool isPlainString(const RegValue& v) {
  // E.g. bytes 'a','b',0 pass; 'a',0,'b',0 or an empty vector fail and formatData writes them in
  // hex form, so nothing is lost.
  if (v.data.empty() || v.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < v.data.size(); ++i) {
    BYTE b = v.data[i];
    if (b == 0 || b == '\n' || b == '\r') return false;
  }
  return true;
}

// Two lowercase digits per byte, comma-separated, on one line: {0x0a, 0xff} gives "0a,ff"; `byte`
// holds two digits and the NUL.
std::string formatHex(const std::vector<BYTE>& data) {
  std::string out;
  char byte[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    if (i) out += ',';
    out += byte;
  }
  return out;
}

std::string formatData(const RegValue& v) {
  if (v.type == REG_SZ && isPlainString(v)) {
    // The trailing NUL is dropped here; parseValueLine appends it again when reading the quoted
    // form.
    return quote(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
  }
  if (v.type == REG_DWORD && v.data.size() == 4) {
    char text[16];
    // Little-endian: bytes 78 56 34 12 give 0x12345678 and "dword:12345678". The top byte is
    // widened to DWORD before its 24-bit shift so a byte of 0x80 or more never shifts into an
    // int's sign bit.
    DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (DWORD(v.data[3]) << 24);
    std::snprintf(text, sizeof text, "dword:%08x", d);
    return text;
  }
  if (v.type == REG_BINARY) return "hex:" + formatHex(v.data);
  // Any other type keeps its number in the prefix, e.g. type 7 becomes "hex(7):..."; 24 chars fit
  // "hex(ffffffff):".
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
  return prefix + formatHex(v.data);
}

// Each item is one or two hex digits with optional spaces around the commas: "0a, f" gives {0x0a,
// 0x0f}, "" gives no bytes, a trailing comma is accepted, and "abc" fails because "c" follows "ab"
// without a comma.
std::optional<std::vector<BYTE>> parseHexBytes(std::string_view s) {
  std::vector<BYTE> out;
  while (true) {
    s = trim(s);
    if (s.empty()) return out;
    size_t used = 0;
    unsigned value = 0;
    while (used < s.size() && used < 2 && std::isxdigit(static_cast<unsigned char>(s[used]))) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[used])));
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
      ++used;
    }
    // A character that is not a hex digit where a byte should start makes the whole value
    // unreadable.
    if (used == 0) return std::nullopt;
    out.push_back(static_cast<BYTE>(value));
    s.remove_prefix(used);
    s = trim(s);
    if (s.empty()) return out;
    if (s.front() != ',') return std::nullopt;
    s.remove_prefix(1);
  }
}

// "@" names the default value, which is stored with an empty name; any other name must be a quoted
// string.
std::optional<RegValue> parseValueLine(std::string_view line) {
  RegValue v;
  if (line.starts_with('@')) {
    line.remove_prefix(1);
  } else {
    auto name = unquote(line);
    if (!name) return std::nullopt;
    v.name = std::move(*name);
  }
  line = trim(line);
  if (line.empty() || line.front() != '=') return std::nullopt;
  line = trim(line.substr(1));
  if (line.starts_with('"')) {
    auto text = unquote(line);
    if (!text) return std::nullopt;
    v.type = REG_SZ;
    v.data.assign(text->begin(), text->end());
    v.data.push_back(0);
    return v;
  }
  if (line.starts_with("dword:")) {
    // At most eight hex digits, so stoul never exceeds 32 bits: "dword:ff" gives 255, stored as ff
    // 00 00 00.
    std::string digits(trim(line.substr(6)));
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    for (char c : digits) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    DWORD d = static_cast<DWORD>(std::stoul(digits, nullptr, 16));
    v.type = REG_DWORD;
    v.data = {BYTE(d), BYTE(d >> 8), BYTE(d >> 16), BYTE(d >> 24)};
    return v;
  }
  if (line.starts_with("hex:")) {
    v.type = REG_BINARY;
    line.remove_prefix(4);
  } else if (line.starts_with("hex(")) {
    size_t close = line.find("):");
    // `close` is the index of "):"; 5 to 12 allows one to eight type digits, e.g. "hex(7):" has
    // close 5.
    if (close == std::string_view::npos || close < 5 || close > 12) return std::nullopt;
    std::string digits(line.substr(4, close - 4));
    for (char c : digits) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    v.type = static_cast<DWORD>(std::stoul(digits, nullptr, 16));
    line.remove_prefix(close + 2);
  } else {
    return std::nullopt;
  }
  // What remains after the prefix is the comma-separated byte list.
  auto bytes = parseHexBytes(line);
  if (!bytes) return std::nullopt;
  v.data = std::move(*bytes);
  return v;
}

// Splits text into logical lines, joining hex values continued with a trailing backslash.
std::vector<std::string> logicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string pending;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    pending += raw;
    // Only a line containing "=hex" continues: "\"v\"=hex:01,02,\" followed by "  03" joins to
    // "\"v\"=hex:01,02,03", since each physical line was trimmed first.
    bool continued = !pending.empty() && pending.back() == '\\' && pending.find("=hex") != std::string::npos;
    if (continued) {
      pending.pop_back();
      continue;
    }
    lines.push_back(std::move(pending));
    pending.clear();
  }
  // Text that ends on a continued line still yields it, with its trailing backslash already
  // removed.
  if (!pending.empty()) lines.push_back(std::move(pending));
  return lines;
}

}  // namespace

std::string foldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = foldAscii(c);
  return out;
}

// When two values fold to the same name, emplace keeps the first position.
void RegKeyData::reindex() {
  index_.clear();
  for (std::size_t i = 0; i < values.size(); ++i) index_.emplace(foldCase(values[i].name), i);
}

RegValue* RegKeyData::findValue(std::string_view name) {
  // `values` is public, so a size mismatch means code outside these methods added or removed
  // entries; the index is rebuilt before use.
  if (index_.size() != values.size()) reindex();
  auto it = index_.find(foldCase(name));
  return it == index_.end() ? nullptr : &values[it->second];
}

void RegKeyData::setValue(RegValue value) {
  if (RegValue* old = findValue(value.name)) {
    *old = std::move(value);
    return;
  }
  // The new value's position is values.size() before the push, i.e. the slot it is about to take.
  index_.emplace(foldCase(value.name), values.size());
  values.push_back(std::move(value));
}

bool RegKeyData::eraseValue(std::string_view name) {
  if (index_.size() != values.size()) reindex();
  auto it = index_.find(foldCase(name));
  if (it == index_.end()) return false;
  values.erase(values.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Erasing shifts every later value down by one, so all positions in the index are rebuilt.
  reindex();
  return true;
}

RegKeyData* Hive::findKey(std::string_view path) {
  auto it = keys_.find(foldCase(path));
  return it == keys_.end() ? nullptr : &it->second;
}

// Splits on backslashes: each segment must have 1 to 255 chars and the whole path at most 2048. ""
// is valid (the root); "a\\b" and "a\" fail on their empty segment.
bool Hive::validPath(std::string_view path) {
  if (path.size() > kMaxKeyPathLength) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('\\', start), path.size());
    if (end - start > kMaxKeyNameLength || (end == start && !path.empty())) return false;
    start = end + 1;
  }
  return true;
}

std::pair<RegKeyData*, bool> Hive::createKey(std::string_view path) {
  if (!validPath(path)) return {nullptr, false};
  if (RegKeyData* existing = findKey(path)) return {existing, false};
  // Ancestors first, from the root down, without recursion.
  for (size_t cut = path.find('\\'); cut != std::string_view::npos; cut = path.find('\\', cut + 1)) {
    std::string_view ancestor = path.substr(0, cut);
    // Missing ancestors take the case of this path; existing ones keep the case they were first
    // created with.
    if (!findKey(ancestor)) keys_[foldCase(ancestor)].path = std::string(ancestor);
  }
  RegKeyData& key = keys_[foldCase(path)];
  key.path = std::string(path);
  return {&key, true};
}

// An empty path removes every key, the root included. The prefix ends in a backslash so removing
// "a" leaves "ab".
void Hive::removeTree(std::string_view path) {
  std::string folded = foldCase(path);
  std::string prefix = folded + '\\';
  for (auto it = keys_.begin(); it != keys_.end();) {
    bool below = folded.empty() || it->first == folded || it->first.starts_with(prefix);
    it = below ? keys_.erase(it) : std::next(it);
  }
}

bool Hive::hasSubkeys(std::string_view path) const { return !subkeyNames(path).empty(); }

std::vector<std::string> Hive::subkeyNames(std::string_view path) const {
  // For the root, every key matches and only paths without a backslash are direct children; the
  // root entry itself yields an empty rest and is skipped.
  std::string prefix = path.empty() ? std::string() : foldCase(path) + '\\';
  std::vector<std::string> names;
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it) {
    // The name is cut from the stored path, not the folded key; folding changes no lengths, so
    // prefix.size() lines up.
    std::string_view rest = std::string_view(it->second.path).substr(prefix.size());
    if (!rest.empty() && rest.find('\\') == std::string_view::npos) names.emplace_back(rest);
  }
  return names;
}

// Keys come out in folded-path order, so a parent's header precedes its children's; the root key
// gets a bare "[HKEY_...]" header.
std::string Hive::format() const {
  std::string out(kHeader);
  out += "\r\n";
  for (const auto& [folded, key] : keys_) {
    out += "\r\n[" + rootName_;
    if (!key.path.empty()) out += '\\' + key.path;
    out += "]\r\n";
    for (const RegValue& v : key.values) {
      out += v.name.empty() ? std::string("@") : quote(v.name);
      out += '=' + formatData(v) + "\r\n";
    }
    for (const std::string& line : key.unreadLines) out += line + "\r\n";
  }
  return out;
}

// Duplicate value lines under one key end with the last one, since setValue replaces by name.
Hive Hive::parse(std::string rootName, std::string_view text) {
  Hive hive(std::move(rootName));
  RegKeyData* current = nullptr;
  for (const std::string& line : logicalLines(text)) {
    std::string_view l = line;
    if (l.empty() || l.front() == ';' || l == kHeader || l == kHeaderV5) continue;
    if (l.front() == '[' && l.back() == ']') {
      std::string_view path = l.substr(1, l.size() - 2);
      current = nullptr;
      // A header for another root clears `current`, so the value lines under it are dropped rather
      // than filed under the previous key.
      if (!equalsFolded(path.substr(0, hive.rootName_.size()), hive.rootName_)) continue;
      path.remove_prefix(hive.rootName_.size());
      // Rejects headers that only start with the root name, e.g. "[HKEY_CURRENT_USERS]" in the
      // HKEY_CURRENT_USER hive.
      if (!path.empty() && path.front() != '\\') continue;
      if (!path.empty()) path.remove_prefix(1);
      // createKey returns null for an invalid path, so that section's values are dropped too.
      current = hive.createKey(path).first;
      continue;
    }
    if (!current) continue;
    auto value = parseValueLine(l);
    if (!value) {
      current->unreadLines.push_back(line);  // a later write must not lose what it cannot read
      continue;
    }
    current->setValue(std::move(*value));
  }
  return hive;
}

}  // namespace vx
