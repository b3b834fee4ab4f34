#pragma once
// Detached Ed25519 signatures of what the service publishes, checked against the public key
// built into the program.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vx::desktop {

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
using PublicKey = std::array<std::uint8_t, kPublicKeyBytes>;

class SignatureCheck {
 public:
  explicit SignatureCheck(const PublicKey& key) : key_(key) {}
  // `signature` is the raw 64-byte signature; any other length never verifies.
  bool verify(std::string_view message, std::string_view signature) const;

 private:
  PublicKey key_;
};

// A key written as 64 hexadecimal digits; nothing for any other text.
std::optional<PublicKey> parsePublicKey(std::string_view hex);

}  // namespace vx::desktop
