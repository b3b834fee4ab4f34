/*
 * Checks Ed25519 verification using keys from TestSigningKey. Only the exact message signed with
 * the key the check was built with verifies. A changed byte in the message or signature, another
 * key, or a signature of the wrong length is refused. Also checks reading a public key from 64 hex
 * digits.
 */
#include "desktop/core/updater/SignatureCheck.hpp"

#include <gtest/gtest.h>

#include "tests/desktop/support/TestSigningKey.hpp"

namespace vx::desktop {
namespace {

TEST(SignatureCheckTest, OnlyTheUntouchedMessageUnderTheBuiltInKeyVerifies) {
  test::TestSigningKey service(1);
  test::TestSigningKey other(2);
  const std::string installer = "#!/bin/sh\necho installed\n";
  const std::string document = "<v><latestversion>2.0.3</latestversion></v>";
  std::string tamperedInstaller = installer;
  // Flips the lowest bit of one message byte, so the signature made for the original no longer
  // matches.
  tamperedInstaller[12] ^= 1;
  std::string flipped = service.sign(installer);
  // Flips the top bit of one signature byte while the message stays untouched.
  flipped[5] ^= 0x80;
  struct Case {
    const char* what;
    std::string message;
    std::string signature;
    bool verifies;
  };
  const Case cases[] = {
      {"good installer", installer, service.sign(installer), true},
      {"good document", document, service.sign(document), true},
      {"tampered installer", tamperedInstaller, service.sign(installer), false},
      {"tampered document", "<v><latestversion>9.0</latestversion></v>", service.sign(document), false},
      {"signed with another key", installer, other.sign(installer), false},
      {"signature altered", installer, flipped, false},
      {"signature cut short", installer, service.sign(installer).substr(0, 63), false},
      {"signature too long", installer, service.sign(installer) + "x", false},
      {"no signature", installer, "", false},
  };
  // The check trusts only seed 1. The key from seed 2 signs the message correctly but must still
  // be refused.
  SignatureCheck check(service.publicKey());
  for (const Case& c : cases) EXPECT_EQ(check.verify(c.message, c.signature), c.verifies) << c.what;
}

TEST(SignatureCheckTest, PublicKeyFromHexDigits) {
  // Digits of either case are accepted and read two per byte, in order: byte 0 from 00, byte 1
  // from 11, byte 15 from ff and byte 31 from 00.
  std::optional<PublicKey> key =
      parsePublicKey("00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100");
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[0], 0x00);
  EXPECT_EQ((*key)[1], 0x11);
  EXPECT_EQ((*key)[15], 0xff);
  EXPECT_EQ((*key)[31], 0x00);
  // An empty text, 62 or 66 digits, or a non-hex character each give no key.
  EXPECT_FALSE(parsePublicKey(""));
  EXPECT_FALSE(parsePublicKey(std::string(62, 'a')));
  EXPECT_FALSE(parsePublicKey(std::string(66, 'a')));
  EXPECT_FALSE(parsePublicKey(std::string(63, 'a') + "g"));
}

}  // namespace
}  // namespace vx::desktop
