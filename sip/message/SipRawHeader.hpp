#pragma once
// SipRawHeader: one received header value as text, parsed on first read; and the container
// of one ordered chain per header type.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/message/SipHeader.hpp"
#include "sip/message/SipHeaderType.hpp"

namespace vx {

// The name and value are views into text that the container holding the header keeps (see
// SipRawHeaderContainer::keepText), so a received message is copied once, not once per header.
struct SipRawHeader {
  // A received line, parsed on first read.
  SipRawHeader(std::string_view name, std::string_view text, SipHeaderType headerType)
      : receivedName(name), value(text), type(headerType) {}
  // A header the caller set, written from its fields.
  SipRawHeader(SipHeaderType headerType, const Sptr<SipHeader>& parsed)
      : receivedName(headerInfo(headerType).wireName), type(headerType), header(parsed), writeParsed(true) {}

  // As received; the type was found from it ignoring case. A header the caller set has its
  // type's name here and writes its own name.
  std::string_view receivedName;
  std::string_view value;  // empty for a header the caller set
  SipHeaderType type = SIP_UNKNOWN_HDR;
  // The parsed header, null until first read. Reading a const message fills it in too.
  mutable Sptr<SipHeader> header;
  // Encoding writes the parsed header instead of the value: it was set by the caller, or
  // handed out where it may have been changed. A header only read is written as received.
  bool writeParsed = false;
};

// Chains are vectors, so a long chain is neither freed recursively nor walked to append. A
// message holds a dozen of the 58 types, so only the chains in use exist: a deque keeps them
// (their places never move as more are made) and a table of the 58 types points at each.
class SipRawHeaderContainer {
 public:
  using Chain = std::vector<SipRawHeader>;

  SipRawHeaderContainer() { where_.fill(nullptr); }
  // A copy owns copies of the parsed headers, never shares them.
  SipRawHeaderContainer(const SipRawHeaderContainer& other);
  SipRawHeaderContainer& operator=(const SipRawHeaderContainer& other);
  // A moved deque keeps its elements where they are, so the table moves with it; the source
  // is left without headers.
  SipRawHeaderContainer(SipRawHeaderContainer&& other) noexcept;
  SipRawHeaderContainer& operator=(SipRawHeaderContainer&& other) noexcept;
  ~SipRawHeaderContainer() = default;

  // The chain of a type, made (empty) on first use.
  Chain& chain(SipHeaderType type) {
    if (!where_[type]) {
      where_[type] = &chains_.emplace_back();
      inUse_ |= std::uint64_t{1} << type;
    }
    return *where_[type];
  }
  // The chain of a type; a type never used has an empty one.
  const Chain& chain(SipHeaderType type) const { return where_[type] ? *where_[type] : kNoHeaders; }
  // One bit per type (1 << type) whose chain was made; the chain may since have been emptied.
  std::uint64_t typesInUse() const { return inUse_; }

  // Keeps a copy of received text for the raw headers to point into, as long as this
  // container or a copy of it lives; returns the view of the copy.
  std::string_view keepText(std::string_view text);
  // Keeps the texts that another container's raw headers point into, before any of them are
  // copied here.
  void shareTextsOf(const SipRawHeaderContainer& other);

 private:
  using Text = std::shared_ptr<const char[]>;
  static inline const Chain kNoHeaders;

  void keep(const Text& text);

  static_assert(kSipHeaderTypeCount <= 64);
  std::array<Chain*, kSipHeaderTypeCount> where_;
  std::uint64_t inUse_ = 0;
  std::deque<Chain> chains_;
  Text text_;                 // the received text, one copy shared by copies of the container
  std::vector<Text> others_;  // further texts: a later received one, or those of copied-in chains
};

}  // namespace vx
