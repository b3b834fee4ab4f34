#pragma once
// An SDES key of an SRTP audio line: the value of an "a=crypto" attribute (tag, suite and one inline
// master key with its salt), read strictly and written back, and fresh keys from the OS's random
// source. The key is a secret: nothing here logs it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::call {

enum class SrtpSuite { kAesCm128HmacSha1_80, kAesCm128HmacSha1_32 };

// The 16-byte master key followed by the 14-byte master salt.
inline constexpr std::size_t kSdesKeyBytes = 30;
inline constexpr std::uint32_t kMaxCryptoTag = 999999999;  // nine digits

struct SdesKey {
  std::uint32_t tag = 1;
  SrtpSuite suite = SrtpSuite::kAesCm128HmacSha1_80;
  std::array<std::uint8_t, kSdesKeyBytes> keySalt{};
  bool operator==(const SdesKey&) const = default;
};

// "1 AES_CM_128_HMAC_SHA1_80 inline:<base64>[|lifetime]": nothing when the suite is not ours, the key
// does not decode to exactly its length, or the line asks for what we do not do (a key index, more
// than one key, session parameters).
std::optional<SdesKey> parseCrypto(std::string_view value);
std::string cryptoValue(const SdesKey& key);
// A key never used before; nothing when the OS gives no random bytes.
std::optional<SdesKey> freshKey(std::uint32_t tag, SrtpSuite suite);

}  // namespace vx::call
