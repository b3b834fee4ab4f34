#include "sip/message/SipRawHeader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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
  withParsed.chain(SIP_SUBJECT_HDR).push_back(SipRawHeader(SIP_SUBJECT_HDR, parsed));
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

// Raw headers point into text the container keeps: it outlives the text it was given, lives on
// in copies and moves, and text kept later leaves the earlier views as they were.
TEST(SipRawHeaderTest, KeptTextOutlivesItsSourceAndLivesOnInCopies) {
  SipRawHeaderContainer headers;
  auto received = std::make_unique<std::string>("Subject: a subject longer than fifteen bytes");
  std::string_view first = headers.keepText(*received);
  received->assign(received->size(), 'x');
  received.reset();
  headers.chain(SIP_SUBJECT_HDR).emplace_back(first.substr(0, 7), first.substr(9), SIP_SUBJECT_HDR);
  std::string_view second = headers.keepText(std::string("Subject: the second text, kept after the first"));
  headers.chain(SIP_SUBJECT_HDR).emplace_back(second.substr(0, 7), second.substr(9), SIP_SUBJECT_HDR);

  auto copy = std::make_unique<SipRawHeaderContainer>(headers);
  headers = SipRawHeaderContainer();
  SipRawHeaderContainer moved = std::move(*copy);
  copy.reset();
  const auto& chain = moved.chain(SIP_SUBJECT_HDR);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].receivedName, "Subject");
  EXPECT_EQ(chain[0].value, "a subject longer than fifteen bytes");
  EXPECT_EQ(chain[1].value, "the second text, kept after the first");
}

TEST(SipRawHeaderTest, ChainsCopiedFromAnotherContainerKeepItsText) {
  auto source = std::make_unique<SipRawHeaderContainer>();
  std::string_view text = source->keepText(std::string("Call-ID: a-call-id-longer-than-fifteen@host"));
  source->chain(SIP_CALL_ID_HDR).emplace_back(text.substr(0, 7), text.substr(9), SIP_CALL_ID_HDR);

  SipRawHeaderContainer target;
  for (int again = 0; again < 3; ++again) {
    target.shareTextsOf(*source);
    target.chain(SIP_CALL_ID_HDR) = source->chain(SIP_CALL_ID_HDR);
  }
  source.reset();
  ASSERT_EQ(target.chain(SIP_CALL_ID_HDR).size(), 1u);
  EXPECT_EQ(target.chain(SIP_CALL_ID_HDR)[0].value, "a-call-id-longer-than-fifteen@host");
}

}  // namespace
}  // namespace vx
