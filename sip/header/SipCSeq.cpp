#include "sip/header/SipCSeq.hpp"

#include <limits>

#include "sip/header/HeaderText.hpp"

namespace vx {

// Reads and writes the CSeq header as a number and a method, both kept as text. Received text
// splits at its first blank or tab, while values set through the API are refused when they hold
// CR, LF or NUL.
SipCSeq::SipCSeq(std::string_view text) {
  std::string_view value = detail::trimLws(text);
  if (value.empty()) return;
  std::size_t blank = cut::findFirstOf(value, detail::kLws);
  // A value with no blank becomes the whole number with an empty method, and encode then writes "1
  // " with a trailing blank.
  if (blank == std::string_view::npos) {
    detail::logParseError("Failed to Decode in CSeq Constructor scanSipCSeq :( ");
    number_.assign(value);
    return;
  }
  number_.assign(value.substr(0, blank));
  method_.assign(detail::trimLws(value.substr(blank)));
}

// Goes through setCSeq, so a number holding CR, LF or NUL leaves number_ empty and encode writes
// nothing.
SipCSeq::SipCSeq(SipMethodType method, const Data& number) : method_(methodToText(method)) { setCSeq(number); }

bool SipCSeq::setCSeq(const Data& number) {
  if (!detail::acceptApiValue(number.view(), "CSeq number")) return false;
  number_ = number;
  return true;
}

bool SipCSeq::setMethod(const Data& method) {
  if (!detail::acceptApiValue(method.view(), "CSeq method")) return false;
  method_ = method;
  return true;
}

int SipCSeq::getNextCSeq() const {
  // toInt gives 0 for text outside the 32-bit range or not a number, so such a CSeq yields 1 as
  // the next one.
  int current = number_.toInt();
  if (current < 0) {
    detail::logParseError("next seqnum is out of range, defaulting to 2**31 - 1");
    return std::numeric_limits<int>::max();
  }
  return current + 1;
}

Data SipCSeq::encode() const {
  // An empty number writes no line at all, whatever the method.
  if (number_.empty()) return Data();
  Data out = detail::startLine(kType, number_.length() + method_.length() + 1);
  out.append(number_.view()).append(" ").append(method_.view());
  return detail::endLine(kType, out);
}

bool SipCSeq::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipCSeq*>(&other);
  return that && that->number_ == number_ && that->method_ == method_;
}

SipHeaderFields SipCSeq::getFields() const {
  SipHeaderFields fields;
  detail::addField(fields, "number", number_);
  detail::addField(fields, "method", method_);
  return fields;
}

}  // namespace vx
