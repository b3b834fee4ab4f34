/*
 * Builds a fixed Ed25519 key pair from a one-byte seed with Nettle. Tests can then sign messages
 * that a SignatureCheck built from publicKey() accepts, and use a second seed for a key it must
 * refuse.
 */
#pragma once
// An Ed25519 key pair made for a test, to sign what a fake service publishes.
#include <nettle/eddsa.h>

#include <array>
#include <cstdint>
#include <string>

#include "desktop/core/updater/SignatureCheck.hpp"

namespace vx::desktop::test {

class TestSigningKey {
 public:
  explicit TestSigningKey(std::uint8_t seed) {
    // Secret byte i is seed*31+i, cut to eight bits: seed 1 gives 31, 32, ..., 62 and seed 2 gives
    // 62, 63, ..., 93. Because 31 is odd, distinct seeds give distinct secrets.
    for (std::size_t i = 0; i < secret_.size(); ++i) secret_[i] = static_cast<std::uint8_t>(seed * 31 + i);
    ed25519_sha512_public_key(public_.data(), secret_.data());
  }
  const PublicKey& publicKey() const { return public_; }
  std::string sign(const std::string& message) const {
    // The signature is written in place into a buffer of kSignatureBytes bytes.
    std::string signature(kSignatureBytes, '\0');
    ed25519_sha512_sign(public_.data(), secret_.data(), message.size(),
                        reinterpret_cast<const std::uint8_t*>(message.data()),
                        reinterpret_cast<std::uint8_t*>(signature.data()));
    return signature;
  }

 private:
  std::array<std::uint8_t, 32> secret_{};
  PublicKey public_{};
};

}  // namespace vx::desktop::test
