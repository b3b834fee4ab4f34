#pragma once
// SipRawHeader: one received header value as text, parsed on first read; and the container
// of a message's headers, one ordered chain per header type.
#include <array>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <span>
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
  SipRawHeader() = default;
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
  // The parsed header, null until first read. Reading a const message fills it in too, under
  // the message's parse lock.
  mutable Sptr<SipHeader> header;
  // Encoding writes the parsed header instead of the value: it was set by the caller, or
  // handed out where it may have been changed. A header only read is written as received.
  bool writeParsed = false;
};

// Every header of a message in one vector, grouped by type in type order and, within a type,
// in the order they came; a table of where each type's chain starts. A message is then a
// single allocation for all its headers, and a chain is a contiguous run of them.
class SipRawHeaderContainer {
 public:
  using Chain = std::span<const SipRawHeader>;

  SipRawHeaderContainer() = default;
  // A copy owns copies of the parsed headers, never shares them; it shares the kept text.
  SipRawHeaderContainer(const SipRawHeaderContainer& other);
  SipRawHeaderContainer& operator=(const SipRawHeaderContainer& other);
  // The source is left without headers.
  SipRawHeaderContainer(SipRawHeaderContainer&& other) noexcept;
  SipRawHeaderContainer& operator=(SipRawHeaderContainer&& other) noexcept;
  ~SipRawHeaderContainer() = default;

  // The chain of a type in order; empty for a type the message does not hold.
  Chain chain(SipHeaderType type) const {
    return Chain(all_.data() + start_[type], start_[type + 1] - start_[type]);
  }
  std::size_t count(SipHeaderType type) const { return start_[type + 1] - start_[type]; }
  // Every header, grouped by type.
  Chain all() const { return all_; }

  // The index must be within the chain (at most its length for insert).
  SipRawHeader& at(SipHeaderType type, std::size_t index) { return all_[start_[type] + index]; }
  void insert(SipHeaderType type, std::size_t index, SipRawHeader header);
  void append(SipHeaderType type, SipRawHeader header) { insert(type, count(type), std::move(header)); }
  void erase(SipHeaderType type, std::size_t index);
  void clear(SipHeaderType type);
  // Replaces a chain with a copy of another container's chain of the type, parsed headers
  // duplicated. Unless the copied chain is empty, the texts the other container keeps are kept
  // here too, as long as this container lives, since the copied headers may point into them.
  void copyChain(SipHeaderType type, const SipRawHeaderContainer& from);
  // Adds headers in the order they were received, each after those of its type already held.
  // Their names and values point into text kept here.
  void addReceived(std::vector<SipRawHeader>&& received);

  // Keeps a copy of received text for the raw headers to point into, as long as this
  // container or a copy of it lives; returns the view of the copy.
  std::string_view keepText(std::string_view text);

 private:
  using Text = std::shared_ptr<const char[]>;

  void shareTextsOf(const SipRawHeaderContainer& other);
  void keep(const Text& text);
  // Moves the start of every chain after type's by delta headers.
  void shiftAfter(SipHeaderType type, std::ptrdiff_t delta);

  std::vector<SipRawHeader> all_;
  std::array<std::uint32_t, kSipHeaderTypeCount + 1> start_{};  // type t holds [start_[t], start_[t + 1])
  Text text_;                 // the received text, one copy shared by copies of the container
  std::vector<Text> others_;  // further texts: a later received one, or those of copied-in chains
};

}  // namespace vx
