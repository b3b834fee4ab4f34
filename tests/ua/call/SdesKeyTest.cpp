// SDES keys: the crypto attribute read strictly (a malformed or unsupported line is no key), written
// back as read, and fresh keys that differ.
#include <gtest/gtest.h>

#include <numeric>

#include "ua/call/SdesKey.hpp"

namespace vx::call {
namespace {

constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";  // the bytes 0..29

// Each case feeds one attribute value to parseCrypto; taken says whether a key must come out, and
// tag and suite are compared only when one does. Bounds follow from the cases: tag 999999999 is
// taken and 1000000000 is not, and lifetimes 2^31 and 1048576 are taken while 2^49, 0 and an empty
// one are not.
TEST(SdesKey, CryptoLinesAreReadStrictly) {
  struct Case {
    std::string value;
    bool taken;
    std::uint32_t tag;
    SrtpSuite suite;
  };
  const std::string k = kKey;
  // Rejected cases carry tag 0 and a default suite as fillers; the loop never reads them.
  const Case cases[] = {
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k, true, 1, SrtpSuite::kAesCm128HmacSha1_80},
      {"2 AES_CM_128_HMAC_SHA1_32 inline:" + k, true, 2, SrtpSuite::kAesCm128HmacSha1_32},
      {"7 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|2^31", true, 7, SrtpSuite::kAesCm128HmacSha1_80},
      {"7 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|1048576", true, 7, SrtpSuite::kAesCm128HmacSha1_80},
      {"999999999 AES_CM_128_HMAC_SHA1_80  inline:" + k, true, 999999999, SrtpSuite::kAesCm128HmacSha1_80},
      // Not ours, or not a key.
      {"1 AES_256_CM_HMAC_SHA1_80 inline:" + k, false, 0, {}},
      {"1 aes_cm_128_hmac_sha1_80 inline:" + k, false, 0, {}},
      {"1 F8_128_HMAC_SHA1_80 inline:" + k, false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80", false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 " + k, false, 0, {}},
      {"x AES_CM_128_HMAC_SHA1_80 inline:" + k, false, 0, {}},
      {"-1 AES_CM_128_HMAC_SHA1_80 inline:" + k, false, 0, {}},
      {"1000000000 AES_CM_128_HMAC_SHA1_80 inline:" + k, false, 0, {}},
      {"", false, 0, {}},
      // A key too short, too long, padded, or outside the alphabet.
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k.substr(0, 36), false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k.substr(0, 38) + "==", false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k.substr(0, 39) + "!", false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:", false, 0, {}},
      // What we would not honour: a key index, a second key, a bad lifetime, session parameters.
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|2^20|1:4", false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|1:4", false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + ";inline:" + k, false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|2^49", false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|0", false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|", false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + " UNENCRYPTED_SRTP", false, 0, {}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + " KDR=1", false, 0, {}},
  };
  // ASSERT_EQ stops the test at the first wrong verdict, and continue skips the field checks for a
  // line that gave no key.
  for (const Case& c : cases) {
    std::optional<SdesKey> key = parseCrypto(c.value);
    ASSERT_EQ(key.has_value(), c.taken) << c.value;
    if (!key) continue;
    EXPECT_EQ(key->tag, c.tag) << c.value;
    EXPECT_EQ(key->suite, c.suite) << c.value;
    // iota fills 0, 1, 2 and on up to kSdesKeyBytes - 1, the run kKey holds, so every taken line
    // must yield the same key and salt whatever its tag, suite or lifetime.
    std::array<std::uint8_t, kSdesKeyBytes> expected;
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(key->keySalt, expected) << c.value;
  }
}

// Two keys made with the same tag and suite must still differ in keySalt. Then each fresh key,
// written by cryptoValue and read by parseCrypto, must compare equal to itself.
TEST(SdesKey, WrittenKeysReadBackAndFreshKeysDiffer) {
  std::optional<SdesKey> a = freshKey(1, SrtpSuite::kAesCm128HmacSha1_80);
  std::optional<SdesKey> b = freshKey(1, SrtpSuite::kAesCm128HmacSha1_80);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->keySalt, b->keySalt);
  // The third key adds tag 2 and the 32-bit suite to the round trip.
  for (const SdesKey& key : {*a, *b, *freshKey(2, SrtpSuite::kAesCm128HmacSha1_32)}) {
    std::optional<SdesKey> read = parseCrypto(cryptoValue(key));
    ASSERT_TRUE(read) << cryptoValue(key);
    EXPECT_EQ(*read, key);
  }
  // Reading a line and writing it back must give the same text, so cryptoValue writes the suite
  // name and the inline: form just as parseCrypto reads them.
  EXPECT_EQ(cryptoValue(*parseCrypto(std::string("3 AES_CM_128_HMAC_SHA1_32 inline:") + kKey)),
            std::string("3 AES_CM_128_HMAC_SHA1_32 inline:") + kKey);
}

}  // namespace
}  // namespace vx::call
