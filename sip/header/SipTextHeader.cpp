/*
 * Implements the single-text headers: the value is trimmed and kept whole, and the subclasses read
 * parts of it on demand. Hide checks its word, Session scans for flag words, Event splits off the
 * package and its id, and the product headers cut out product, version and comment. Every change
 * goes through setValue, which refuses what acceptApiValue refuses.
 */
#include "sip/header/SipTextHeader.hpp"

#include "sip/header/HeaderText.hpp"
#include "sip/header/SipParameterList.hpp"

namespace vx {
namespace {

constexpr std::string_view kHideValues[] = {"route", "hop"};
// A product name ends at '/', '(' or a blank; only '/' introduces a version.
constexpr std::string_view kProductEnd = "/( \t";

}  // namespace

SipTextHeader::SipTextHeader(SipHeaderType type, std::string_view text) : type_(type), value_(detail::trimLws(text)) {}

bool SipTextHeader::setValue(const Data& value) {
  if (!detail::acceptApiValue(value.view(), "header value")) return false;
  value_ = Data(detail::trimLws(value.view()));
  return true;
}

Data SipTextHeader::encode() const {
  if (value_.empty()) return Data();
  Data out = detail::startLine(type_, value_.length());
  out += value_;
  return detail::endLine(type_, out);
}

bool SipTextHeader::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipTextHeader*>(&other);
  return that && that->type_ == type_ && that->value_ == value_;
}

SipHeaderFields SipTextHeader::getFields() const {
  SipHeaderFields fields;
  detail::addField(fields, "value", value_);
  return fields;
}

SipHide::SipHide(std::string_view text) : SipTextHeaderOf(text) {
  for (std::string_view allowed : kHideValues) {
    if (Data::equalsNoCase(getValue().view(), allowed)) return;
  }
  // An empty value is not logged; any other unknown value is logged but kept.
  if (!getValue().empty()) detail::logParseError("Value out of Range in HIDE it Should be Route|Hop : (");
}

bool SipSession::hasWord(std::string_view word) const {
  std::string_view text = getValue().view();
  while (!text.empty()) {
    // Words may be split by blanks, tabs or commas; an empty piece between two separators matches
    // no word.
    std::size_t end = cut::findFirstOf(text, " \t,");
    if (Data::equalsNoCase(text.substr(0, end), word)) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

bool SipSession::setFlags(bool media, bool qos, bool security) {
  Data words;
  // Example: (true, false, true) builds "Media Security"; all false builds an empty text.
  for (auto [on, word] : {std::pair{media, "Media"}, std::pair{qos, "Qos"}, std::pair{security, "Security"}}) {
    if (!on) continue;
    if (!words.empty()) words += ' ';
    words += word;
  }
  return setValue(words);
}

Data SipSubsNotifyEvent::getEventType() const {
  std::string_view text = getValue().view();
  // With no ';' the whole trimmed value is the event type.
  return Data(detail::trimLws(text.substr(0, text.find(';'))));
}

Data SipSubsNotifyEvent::getId() const {
  std::string_view text = getValue().view();
  std::size_t semi = text.find(';');
  if (semi == std::string_view::npos) return Data();
  // Only the text after the first ';' is parsed, so "presence;id=7" gives "7".
  return SipParameterList(text.substr(semi + 1), ';').getValue("id");
}

Data SipProductHeader::getProduct() const {
  std::string_view text = getValue().view();
  return Data(text.substr(0, cut::findFirstOf(text, kProductEnd)));
}

Data SipProductHeader::getVersion() const {
  std::string_view text = getValue().view();
  std::size_t end = cut::findFirstOf(text, kProductEnd);
  // A version exists only when the product is followed directly by '/': "Agent/1.2 (x)" gives
  // "1.2", "Agent (x)" gives nothing.
  if (end == std::string_view::npos || text[end] != '/') return Data();
  text.remove_prefix(end + 1);
  return Data(text.substr(0, cut::findFirstOf(text, "( \t")));
}

Data SipProductHeader::getComment() const {
  std::string_view text = getValue().view();
  std::size_t open = text.find('(');
  if (open == std::string_view::npos) return Data();
  std::size_t close = text.find(')', open);
  // An unclosed comment runs to the end of the text.
  return Data(text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
}

bool SipProductHeader::setProduct(const Data& product, const Data& version, const Data& comment) {
  Data text = product;
  if (!version.empty()) text += "/" + version;
  // No blank goes before the comment, so ("Agent", "1", "lab") becomes "Agent/1(lab)".
  if (!comment.empty()) text += "(" + comment + ")";
  return setValue(text);
}

SipHeaderFields SipProductHeader::getFields() const {
  SipHeaderFields fields;
  detail::addField(fields, "product", getProduct());
  detail::addField(fields, "version", getVersion());
  detail::addField(fields, "comment", getComment());
  detail::addField(fields, "value", getValue());
  return fields;
}

}  // namespace vx
