// The raw text of messages in the log: every line shows, but the media keys an SDP carries never do.
#include "transport/udp/RawMessageLog.hpp"

#include <gtest/gtest.h>

#include "runtime/log/LogConfig.hpp"
#include "tests/runtime/log/LogCapture.hpp"

namespace vx {
namespace {

TEST(RawMessageLog, LinesShowButMediaKeysNever) {
  test::LogCapture log{logconfig::kOutputDebugger};
  struct Case {
    const char* line;
    const char* shown;  // what the log holds of it
    const char* secret;  // what it never holds, or null
  };
  const Case cases[] = {
      {"a=rtpmap:0 PCMU/8000", ">a=rtpmap:0 PCMU/8000", nullptr},
      {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4",
       ">a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:\n", "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"},
      {"a=crypto:2 AES_CM_128_HMAC_SHA1_32 INLINE-ISH:c2VjcmV0LWtleS1tYXRlcmlhbC0xMjM0NTY3ODkw", ">a=crypto:\n",
       "c2VjcmV0LWtleS1tYXRlcmlhbC0xMjM0NTY3ODkw"},
      {"a=crypto:3 AES_CM_128_HMAC_SHA1_80 inline:a2V5LW9uZQ==;inline:a2V5LXR3bw==", ">a=crypto:3 AES_CM_128_HMAC_SHA1_80 inline:\n",
       "a2V5LXR3bw=="},
  };
  std::string message = "INVITE sip:bob@example.test SIP/2.0\r\n\r\nv=0\r\n";
  for (const Case& c : cases) message += std::string(c.line) + "\r\n";
  logRawText("SIP RAW", message);
  const std::string text = log.text();
  EXPECT_NE(text.find(">INVITE sip:bob@example.test SIP/2.0"), std::string::npos) << text;
  for (const Case& c : cases) {
    EXPECT_NE(text.find(c.shown), std::string::npos) << c.line << "\n" << text;
    if (c.secret) {
      EXPECT_EQ(text.find(c.secret), std::string::npos) << c.line;
    }
  }
}

}  // namespace
}  // namespace vx
