/*
 * Holds the installed header parser and the raw-value header used when that parser declines.
 * makeSipHeader asks the factory first and otherwise wraps the unparsed value. setSipHeaderFactory
 * swaps the factory atomically, and null restores parseSipHeader.
 */
#include "sip/message/SipHeader.hpp"

#include <atomic>

namespace vx {
namespace {
// Constant-initialised: the catalogue is in place before any code of the process runs.
std::atomic<SipHeaderFactory> gFactory{&parseSipHeader};
}  // namespace

Data SipRawValueHeader::encode() const {
  // Combined-line types give the bare value with no name and no CRLF.
  if (headerInfo(type_).combinedLine) return value_;
  if (value_.empty()) return Data();
  Data line;
  // The extra four bytes are the colon with its space and the CRLF.
  line.reserve(name_.length() + value_.length() + 4);
  line.append(name_.view()).append(": ").append(value_.view()).append("\r\n");
  return line;
}

bool SipRawValueHeader::areEqual(const SipHeader& other) const {
  auto* raw = dynamic_cast<const SipRawValueHeader*>(&other);
  // Names compare without case, values byte for byte.
  return raw && raw->type_ == type_ && Data::equalsNoCase(raw->name_.view(), name_.view()) && raw->value_ == value_;
}

void setSipHeaderFactory(SipHeaderFactory factory) { gFactory.store(factory ? factory : &parseSipHeader); }

Sptr<SipHeader> makeSipHeader(SipHeaderType type, std::string_view name, std::string_view value) {
  Sptr<SipHeader> parsed = gFactory.load()(type, value);
  if (parsed) return parsed;
  return makeSptr<SipRawValueHeader>(type, Data(name), Data(value));
}

}  // namespace vx
