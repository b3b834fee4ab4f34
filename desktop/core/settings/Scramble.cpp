/*
 * Turns credential text into its stored scrambled form and back. ScrambleText shifts each byte,
 * then writes it as two alphabet symbols after the prefix. UnscrambleText maps each symbol pair
 * back through symbolValue and undoes the shift. Any malformed input makes it return empty.
 */
#include "desktop/core/settings/Scramble.hpp"

#include <cstdint>

namespace vx::desktop {

namespace {

// The symbol's position in the alphabet is the four-bit value it encodes. A character outside the
// alphabet gives -1, which UnscrambleText treats as invalid.
int symbolValue(char symbol) {
  std::size_t at = kScrambleAlphabet.find(symbol);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string ScrambleText(std::string_view text) {
  std::string out(kScramblePrefix);
  out.reserve(kScramblePrefix.size() + 2 * text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(text[i]);
    // The shift wraps in eight bits. For example, a zero byte at position 0 becomes 0xFF, which is
    // written as alphabet[15] twice.
    byte = static_cast<std::uint8_t>(i % 2 == 0 ? byte - 1 : byte + 1);
    out += kScrambleAlphabet[byte & 0x0F];
    out += kScrambleAlphabet[byte >> 4];
  }
  return out;
}

std::string UnscrambleText(std::string_view stored) {
  if (stored.size() <= kScramblePrefix.size()) return {};
  std::string_view body = stored.substr(kScramblePrefix.size());
  if (body.size() % 2 != 0) return {};
  std::string out;
  out.reserve(body.size() / 2);
  for (std::size_t i = 0; i < body.size(); i += 2) {
    int low = symbolValue(body[i]);
    int high = symbolValue(body[i + 1]);
    if (low < 0 || high < 0) return {};
    auto byte = static_cast<std::uint8_t>(low | (high << 4));
    std::size_t position = i / 2;
    // This undoes ScrambleText's shift, keyed by the byte's position in the output rather than by
    // i, because i steps over two symbols per byte.
    byte = static_cast<std::uint8_t>(position % 2 == 0 ? byte + 1 : byte - 1);
    out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace vx::desktop
