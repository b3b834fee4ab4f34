/*
 * Fetches a locale text by id as UTF-16 and converts it to UTF-8. It then fills each printf-style
 * conversion, in order, with the next argument given as text, and turns %% into a single %. An
 * unknown id yields an empty string, and a mismatch between placeholders and arguments is logged.
 */
#include "engineapi/LocaleText.hpp"

#include "engineapi/Constants.hpp"
#include "locale/VXLocale.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

constexpr std::uint32_t kMaxTextUnits = 512;

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string toUtf8(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p; ++p) {
    char32_t c = *p;
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    appendUtf8(out, c);
  }
  return out;
}

// The length of the printf conversion that starts with the '%' at `at`, 0 when none does.
std::size_t conversionLength(std::string_view text, std::size_t at) {
  auto among = [&](std::size_t i, std::string_view set) { return i < text.size() && set.find(text[i]) != set.npos; };
  std::size_t i = at + 1;
  while (among(i, "-+ #0")) ++i;
  while (among(i, "0123456789.*")) ++i;
  while (among(i, "hlLqjzt")) ++i;
  // For "%5d" at 0: the flags are skipped, the width 5 is passed, and 'd' ends the conversion, so
  // the length is 3. A '%' followed by no conversion letter returns 0 and is copied as is.
  return among(i, "diouxXeEfFgGaAcsSp") ? i + 1 - at : 0;
}

std::string lookup(std::uint32_t id) {
  // The extra zeroed unit keeps the text terminated when all 512 units are filled.
  char16_t buffer[kMaxTextUnits + 1] = {};
  if (VXLocaleGetString(id, buffer, kMaxTextUnits) != locale::kLocaleSuccess) return {};
  return toUtf8(buffer);
}

}  // namespace

std::string LocaleString(std::uint32_t id, std::initializer_list<std::string_view> arguments) {
  const std::string text = lookup(id);
  std::string filled;
  std::size_t placeholders = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t length = text[i] == '%' ? conversionLength(text, i) : 0;
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      filled += '%';
      ++i;
    } else if (length == 0) {
      filled += text[i];
    } else {
      if (placeholders < arguments.size()) filled += arguments.begin()[placeholders];
      ++placeholders;
      // Skips the rest of the conversion, since the loop's own increment moves past its last
      // character.
      i += length - 1;
    }
  }
  // Missing arguments leave their placeholders empty, and surplus arguments are dropped.
  if (placeholders != arguments.size()) {
    Log(control::kChannel, LOG_ERROR, "Text %u takes %zu arguments, given %zu", id, placeholders, arguments.size());
  }
  return filled;
}

}  // namespace vx
