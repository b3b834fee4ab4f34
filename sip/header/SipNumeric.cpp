/*
 * Parses, checks and writes three headers. Max-Forwards is held as an int within 0..kMax.
 * Content-Length is held as text. Session-Expires is held as delta text plus an optional refresher
 * that may only be "uac" or "uas". Each text constructor logs malformed input and keeps its
 * default instead of failing, each setter refuses bad values with false, and areEqual is false for
 * any header of another class.
 */
#include "sip/header/SipNumeric.hpp"

#include "runtime/log/Log.hpp"
#include "sip/header/HeaderText.hpp"
#include "sip/url/BaseUrl.hpp"

namespace vx {
namespace {

// The only refresher values accepted, both when decoding and in setRefresher; the match is exact,
// so "UAC" is refused.
constexpr std::string_view kRefreshers[] = {"uac", "uas"};

bool isRefresher(std::string_view text) {
  for (std::string_view r : kRefreshers) {
    if (text == r) return true;
  }
  return false;
}

}  // namespace

SipMaxForwards::SipMaxForwards(std::string_view text) {
  std::string_view value = detail::trimLws(text);
  if (value.empty()) return;
  // The three-digit limit is checked before toInt so that a long digit run cannot overflow. For
  // example, "1000" fails the size test, while "256" passes it but fails the range check below;
  // both are logged and leave hops_ at 70.
  bool digits = value.size() <= 3 && value.find_first_not_of("0123456789") == std::string_view::npos;
  // -1 marks non-digit text, so one range check covers both failures.
  int hops = digits ? Data(value).toInt() : -1;
  if (hops < 0 || hops > kMax) {
    detail::logParseError("Failed in parsing token  : ( ");
    return;
  }
  hops_ = hops;
}

bool SipMaxForwards::set(int hops) {
  if (hops < 0 || hops > kMax) {
    Log(kSipLogChannel, LOG_ERROR, "Max-Forwards %d refused: outside 0..%d", hops, kMax);
    return false;
  }
  hops_ = hops;
  return true;
}

int SipMaxForwards::decrement() {
  // At 0 the value stays 0; the caller can test the returned value for 0.
  if (hops_ > 0) --hops_;
  return hops_;
}

Data SipMaxForwards::encode() const {
  Data out = detail::startLine(kType, 3);
  out += Data(hops_);
  return detail::endLine(kType, out);
}

bool SipMaxForwards::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipMaxForwards*>(&other);
  return that && that->hops_ == hops_;
}

SipHeaderFields SipMaxForwards::getFields() const { return {{"hops", Data(hops_)}}; }

SipContentLength::SipContentLength(std::string_view text) {
  // Only the number that toInt yields is kept, written back as text; blank text leaves length_
  // empty, which encode and getFields show as "0".
  if (!detail::trimLws(text).empty()) length_ = Data(Data(text).toInt());
}

Data SipContentLength::encode() const {
  Data out = detail::startLine(kType, length_.length() + 1);
  out += length_.empty() ? Data("0") : length_;
  return detail::endLine(kType, out);
}

bool SipContentLength::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipContentLength*>(&other);
  return that && that->length_ == length_;
}

SipHeaderFields SipContentLength::getFields() const { return {{"length", length_.empty() ? Data("0") : length_}}; }

SipSessionExpires::SipSessionExpires(std::string_view value) {
  std::size_t semi = value.find(';');
  // A leading ';' is logged but parsing goes on: delta_ becomes empty, so encode writes nothing,
  // yet the parameters are still read.
  if (semi == 0) detail::logParseError("Failed to Decode Session-Expires in scanSipSessionExpire");
  // With no ';', substr(0, npos) takes the whole text. The delta is kept as text and is not
  // checked to be a number.
  delta_.assign(detail::trimLws(value.substr(0, semi)));
  if (semi != std::string_view::npos) decodeParams(value.substr(semi + 1));
}

// Only the first parameter is read. For example, "refresher=uac;x=1" keeps "uac" and then logs the
// extra ';' part, dropping it. The name must be exactly "refresher" after trimming.
void SipSessionExpires::decodeParams(std::string_view params) {
  std::size_t semi = params.find(';');
  std::string_view param = params.substr(0, semi);
  std::size_t eq = param.find('=');
  if (eq == std::string_view::npos) {
    detail::logParseError("Malformed Session-Expires:");
  } else if (detail::trimLws(param.substr(0, eq)) != "refresher") {
    detail::logParseError("Unknown parameter in Session-Expires:");
  } else if (std::string_view value = detail::trimLws(param.substr(eq + 1)); isRefresher(value)) {
    refresher_.assign(value);
  } else {
    detail::logParseError("Failed to Decode Session-Expires:");
  }
  if (semi != std::string_view::npos) detail::logParseError("Invalid Session-Expires: header");
}

bool SipSessionExpires::setDelta(const Data& delta) {
  if (!detail::acceptApiValue(delta.view(), "Session-Expires")) return false;
  delta_ = delta;
  return true;
}

bool SipSessionExpires::setRefresher(const Data& refresher) {
  // Empty text is accepted so that the refresher can be cleared.
  if (!refresher.empty() && !isRefresher(refresher.view())) return false;
  refresher_ = refresher;
  return true;
}

Data SipSessionExpires::encode() const {
  // Without a delta nothing is written, even when a refresher is set.
  if (delta_.empty()) return Data();
  Data out = detail::startLine(kType, delta_.length() + 16);
  out += delta_;
  if (!refresher_.empty()) out.append(";refresher=").append(refresher_.view());
  return detail::endLine(kType, out);
}

bool SipSessionExpires::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipSessionExpires*>(&other);
  // The texts are compared exactly, so "90" and "090" are different.
  return that && that->delta_ == delta_ && that->refresher_ == refresher_;
}

SipHeaderFields SipSessionExpires::getFields() const {
  SipHeaderFields fields;
  detail::addField(fields, "delta", delta_);
  detail::addField(fields, "refresher", refresher_);
  return fields;
}

}  // namespace vx
