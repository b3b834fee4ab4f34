/*
 * Checks headerTypeFromName, which maps full and compact header names in any case to a
 * SipHeaderType, and headerEncodeOrder, the order in which header types are written.
 */
#include "sip/message/SipHeaderType.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(SipHeaderTypeTest, FullAndCompactNamesFindTheirTypeInAnyCase) {
  struct Case {
    const char* name;
    SipHeaderType type;
  } cases[] = {
      {"via", SIP_VIA_HDR},           {"v", SIP_VIA_HDR},           {"call-id", SIP_CALL_ID_HDR},
      {"i", SIP_CALL_ID_HDR},         {"m", SIP_CONTACT_HDR},       {"l", SIP_CONTENT_LENGTH_HDR},
      {"x", SIP_SESSION_EXPIRES_HDR}, {"k", SIP_SUPPORTED_HDR},     {"min-se", SIP_MIN_SE_HDR},
      {"o", SIP_UNKNOWN_HDR},         {"u", SIP_UNKNOWN_HDR},       {"x-foo", SIP_UNKNOWN_HDR},
      {"Via", SIP_VIA_HDR},           {"CALL-ID", SIP_CALL_ID_HDR}, {"V", SIP_VIA_HDR},
      {"Content-LENGTH", SIP_CONTENT_LENGTH_HDR},                   {"Vias", SIP_UNKNOWN_HDR},
      {"", SIP_UNKNOWN_HDR},
  };
  // The compact "o" and "u", the near miss "Vias" and the empty name all give SIP_UNKNOWN_HDR,
  // while "x" and "k" map to Session-Expires and Supported.
  for (const Case& c : cases) EXPECT_EQ(headerTypeFromName(c.name), c.type) << c.name;
}

TEST(SipHeaderTypeTest, EncodeOrderStartsWithViaAndEndsWithUnknown) {
  const SipHeaderType* order = headerEncodeOrder();
  EXPECT_EQ(order[0], SIP_VIA_HDR);
  // Alert-Info sits third from the end, ahead of Unknown in the last slot.
  EXPECT_EQ(order[kSipHeaderTypeCount - 3], SIP_ALERT_INFO_HDR);
  EXPECT_EQ(order[kSipHeaderTypeCount - 1], SIP_UNKNOWN_HDR);
}

}  // namespace
}  // namespace vx
