#include "sip/message/SipRawHeader.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace vx {
namespace {

SipRawHeader line(const char* name, const char* value, SipHeaderType type) { return SipRawHeader(name, value, type); }

// Chains of a dozen types in mixed order, so that the deque holding them grows past its first
// block and the table must still lead each type to its own chain.
SipRawHeaderContainer filled() {
  SipRawHeaderContainer headers;
  for (int round = 0; round < 2; ++round) {
    for (int type = kSipHeaderTypeCount - 1; type >= 0; type -= 2) {
      headers.chain(static_cast<SipHeaderType>(type)).push_back(line("X", "v", static_cast<SipHeaderType>(type)));
    }
  }
  return headers;
}

void expectFilled(const SipRawHeaderContainer& headers) {
  for (int type = 0; type < kSipHeaderTypeCount; ++type) {
    const auto& chain = headers.chain(static_cast<SipHeaderType>(type));
    bool used = (kSipHeaderTypeCount - 1 - type) % 2 == 0;
    ASSERT_EQ(chain.size(), used ? 2u : 0u) << type;
    for (const SipRawHeader& raw : chain) EXPECT_EQ(raw.type, type);
  }
}

TEST(SipRawHeaderTest, EveryTypeFindsItsOwnChainAndUnusedTypesReadEmpty) {
  const SipRawHeaderContainer headers = filled();
  expectFilled(headers);
}

TEST(SipRawHeaderTest, ACopyHasItsOwnChainsAndParsedHeaders) {
  SipRawHeaderContainer original = filled();
  SipRawHeaderContainer copy = original;
  for (int type = 0; type < kSipHeaderTypeCount; ++type) original.chain(static_cast<SipHeaderType>(type)).clear();
  expectFilled(copy);

  SipRawHeaderContainer withParsed;
  auto parsed = makeSptr<SipRawValueHeader>(SIP_SUBJECT_HDR, Data("Subject"), Data("hi"));
  withParsed.chain(SIP_SUBJECT_HDR).push_back(SipRawHeader(Data("Subject"), SIP_SUBJECT_HDR, parsed));
  SipRawHeaderContainer parsedCopy = withParsed;
  ASSERT_EQ(parsedCopy.chain(SIP_SUBJECT_HDR).size(), 1u);
  EXPECT_NE(parsedCopy.chain(SIP_SUBJECT_HDR)[0].header, parsed);  // duplicated, not shared
  EXPECT_EQ(parsedCopy.chain(SIP_SUBJECT_HDR)[0].header->encode(), parsed->encode());
}

TEST(SipRawHeaderTest, MovingTakesTheChainsAndLeavesTheSourceEmpty) {
  SipRawHeaderContainer source = filled();
  SipRawHeaderContainer moved = std::move(source);
  expectFilled(moved);
  for (int type = 0; type < kSipHeaderTypeCount; ++type) {
    EXPECT_TRUE(source.chain(static_cast<SipHeaderType>(type)).empty()) << type;
  }
  // The source stays usable and its new chains are its own.
  source.chain(SIP_TO_HDR).push_back(line("To", "<sip:a@h>", SIP_TO_HDR));
  EXPECT_EQ(source.chain(SIP_TO_HDR).size(), 1u);
  expectFilled(moved);

  SipRawHeaderContainer assigned;
  assigned = std::move(moved);
  expectFilled(assigned);
}

}  // namespace
}  // namespace vx
