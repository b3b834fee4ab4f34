/*
 * Checks Ed25519 signatures with nettle's ed25519_sha512_verify against a fixed public key, and
 * reads such a key from hexadecimal text. The static_asserts tie this program's key and signature
 * sizes to nettle's.
 */
#include "desktop/core/updater/SignatureCheck.hpp"

#include <nettle/eddsa.h>

static_assert(ED25519_KEY_SIZE == vx::desktop::kPublicKeyBytes);
static_assert(ED25519_SIGNATURE_SIZE == vx::desktop::kSignatureBytes);

namespace vx::desktop {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool SignatureCheck::verify(std::string_view message, std::string_view signature) const {
  // nettle reads exactly 64 bytes from the pointer, so any other length is rejected before the
  // call.
  if (signature.size() != kSignatureBytes) return false;
  return ed25519_sha512_verify(key_.data(), message.size(), reinterpret_cast<const uint8_t*>(message.data()),
                               reinterpret_cast<const uint8_t*>(signature.data())) != 0;
}

std::optional<PublicKey> parsePublicKey(std::string_view hex) {
  if (hex.size() != 2 * kPublicKeyBytes) return std::nullopt;
  PublicKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    int high = hexDigit(hex[2 * i]);
    int low = hexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The high digit comes first, so "a1" gives 0xA1, which is 161. Upper and lower case are both
    // accepted.
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return key;
}

}  // namespace vx::desktop
