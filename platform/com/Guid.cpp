/*
 * Converts between a GUID and its 36-character dashed text. Parsing accepts the text with or
 * without braces; formatting always writes braces and uppercase hex. The first three fields are
 * read from the text big-endian.
 */
#include "platform/com/Guid.hpp"

#include <cstdio>

#include "platform/HexDigit.hpp"

namespace vx {
namespace {

constexpr std::string_view kDigitGroups = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";

}  // namespace

std::optional<GUID> parseGuid(std::string_view text) {
  // Braces are stripped only as a matched pair around the exact 38-character form.
  if (text.size() == kDigitGroups.size() + 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
  }
  if (text.size() != kDigitGroups.size()) return std::nullopt;
  std::uint8_t bytes[16];
  int nibbles = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kDigitGroups[i] == '-') {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = hexDigitValue(text[i]);
    if (v < 0) return std::nullopt;
    std::uint8_t& b = bytes[nibbles / 2];
    // An even nibble starts a byte and an odd one shifts it in below, so "4f" gives 0x4 and then
    // 0x4F.
    b = static_cast<std::uint8_t>(nibbles % 2 ? (b << 4) | v : v);
    ++nibbles;
  }
  GUID guid;
  guid.data1 = (std::uint32_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
  guid.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
  return guid;
}

std::string formatGuid(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

}  // namespace vx
