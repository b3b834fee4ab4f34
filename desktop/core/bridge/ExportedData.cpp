/*
 * Decodes the base64 text a page exports, checks the extension it names and builds the save
 * dialog's filter from it; the three functions share no state.
 */
#include "desktop/core/bridge/ExportedData.hpp"

#include <algorithm>
#include <cctype>

#include "desktop/core/bridge/BridgeDefaults.hpp"

namespace vx::bridge {
namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Each character adds six bits, and a byte is emitted once eight are pending. For example "TWE="
// gives 'M' after "TW", 'a' after "E", then stops at "=", giving "Ma".
std::string decodeExportedData(std::string_view base64) {
  std::string out;
  out.reserve(base64.size() / 4 * 3);
  unsigned bits = 0;
  int pending = 0;
  for (char c : base64) {
    int value = sextet(c);
    // Padding, whitespace or any other character ends decoding, so bits still pending are dropped.
    if (value < 0) break;
    bits = (bits << 6) | static_cast<unsigned>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out += static_cast<char>((bits >> pending) & 0xFF);
    }
  }
  return out;
}

bool isSafeExtension(std::string_view extension) {
  return !extension.empty() && extension.size() <= kMaxExtensionLength &&
         std::all_of(extension.begin(), extension.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Does no checking of its own; the extension is copied in three times as given.
std::string exportFileFilter(std::string_view extension) {
  std::string ext(extension);
  return ext + " file (*." + ext + ")|*." + ext;
}

}  // namespace vx::bridge
