/*
 * Reads and writes the value of an SDES crypto attribute and makes new keys. parseCrypto splits
 * the value on spaces into tag, suite and key parameter, looks the suite up in kSuites, strips the
 * inline prefix, decodes exactly 40 base64 characters into key and salt, and takes only an
 * optional lifetime after a bar. cryptoValue writes the same three fields back, and freshKey fills
 * key and salt from getrandom; no state is shared between calls.
 */
#include "ua/call/SdesKey.hpp"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <vector>

namespace vx::call {
namespace {

struct SuiteName {
  SrtpSuite suite;
  std::string_view name;
};
constexpr SuiteName kSuites[] = {{SrtpSuite::kAesCm128HmacSha1_80, "AES_CM_128_HMAC_SHA1_80"},
                                 {SrtpSuite::kAesCm128HmacSha1_32, "AES_CM_128_HMAC_SHA1_32"}};

constexpr std::string_view kInline = "inline:";
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint64_t kMaxLifetime = std::uint64_t{1} << 48;  // SRTP's packet limit

// Splits on single spaces only: empty pieces from repeated spaces are dropped, while a tab stays
// inside a field.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Strict base64 of exactly a key and salt: 30 bytes are 40 characters, never padded.
bool decodeKey(std::string_view text, std::array<std::uint8_t, kSdesKeyBytes>& out) {
  static_assert(kSdesKeyBytes % 3 == 0);
  // 30 bytes are ten 3-byte groups, so 40 characters; with no padding, an '=' is not in kAlphabet
  // and fails the decode.
  constexpr std::size_t kChars = kSdesKeyBytes / 3 * 4;
  if (text.size() != kChars) return false;
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::size_t value = kAlphabet.find(text[i + j]);
      if (value == std::string_view::npos) return false;
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    for (int shift : {16, 8, 0}) out[written++] = static_cast<std::uint8_t>(group >> shift);
  }
  return written == kSdesKeyBytes;
}

std::string encodeKey(const std::array<std::uint8_t, kSdesKeyBytes>& key) {
  std::string text;
  for (std::size_t i = 0; i < key.size(); i += 3) {
    // Three bytes form one 24-bit group, read out as four 6-bit alphabet indices; ten groups give
    // the 40 characters decodeKey expects.
    std::uint32_t group = std::uint32_t{key[i]} << 16 | std::uint32_t{key[i + 1]} << 8 | key[i + 2];
    for (int shift : {18, 12, 6, 0}) text += kAlphabet[(group >> shift) & 0x3f];
  }
  return text;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "12a"; from_chars itself refuses signs and values
  // beyond 64 bits.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A lifetime as a number or as a power of two ("2^31"), at most SRTP's own limit.
bool validLifetime(std::string_view text) {
  std::optional<std::uint64_t> value;
  if (text.substr(0, 2) == "2^") {
    std::optional<std::uint64_t> power = decimal(text.substr(2));
    // A power above 48 leaves value empty and the lifetime invalid; 2^48 is exactly kMaxLifetime
    // and passes, while a zero lifetime fails below.
    if (power && *power <= 48) value = std::uint64_t{1} << *power;
  } else {
    value = decimal(text);
  }
  return value && *value > 0 && *value <= kMaxLifetime;
}

}  // namespace

std::optional<SdesKey> parseCrypto(std::string_view value) {
  std::vector<std::string_view> parts = fields(value);
  if (parts.size() != 3) return std::nullopt;  // session parameters are not taken
  SdesKey key;
  std::optional<std::uint64_t> tag = decimal(parts[0]);
  // The length check refuses more than nine characters even when leading zeros keep the value in
  // range, e.g. "0000000001".
  if (!tag || *tag > kMaxCryptoTag || parts[0].size() > 9) return std::nullopt;
  key.tag = static_cast<std::uint32_t>(*tag);
  bool known = false;
  for (const SuiteName& s : kSuites) {
    if (parts[1] == s.name) {
      key.suite = s.suite;
      known = true;
    }
  }
  if (!known || parts[2].substr(0, kInline.size()) != kInline) return std::nullopt;
  std::string_view keyParameter = parts[2].substr(kInline.size());
  if (keyParameter.find(';') != std::string_view::npos) return std::nullopt;  // more than one key
  std::size_t bar = keyParameter.find('|');
  // With no bar, substr up to npos takes the whole parameter as key material.
  std::string_view material = keyParameter.substr(0, bar);
  if (!decodeKey(material, key.keySalt)) return std::nullopt;
  if (bar == std::string_view::npos) return key;
  std::string_view rest = keyParameter.substr(bar + 1);
  // Only a lifetime may follow: a key index ("1:4") asks for keys we would not switch to.
  if (rest.find('|') != std::string_view::npos || rest.find(':') != std::string_view::npos) return std::nullopt;
  if (!validLifetime(rest)) return std::nullopt;
  return key;
}

std::string cryptoValue(const SdesKey& key) {
  std::string_view suite;
  for (const SuiteName& s : kSuites)
    if (s.suite == key.suite) suite = s.name;
  // No lifetime is written, so the output is three fields that parseCrypto takes back.
  return std::to_string(key.tag) + " " + std::string(suite) + " " + std::string(kInline) + encodeKey(key.keySalt);
}

std::optional<SdesKey> freshKey(std::uint32_t tag, SrtpSuite suite) {
  SdesKey key;
  key.tag = tag;
  key.suite = suite;
  std::size_t filled = 0;
  while (filled < key.keySalt.size()) {
    // getrandom may fill fewer bytes than asked, so the loop continues from `filled`; an
    // interrupted call is retried, and any other error or a zero return gives no key.
    ssize_t n = ::getrandom(key.keySalt.data() + filled, key.keySalt.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(n);
  }
  return key;
}

}  // namespace vx::call
