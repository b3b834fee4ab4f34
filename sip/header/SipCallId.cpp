/*
 * Builds, parses and writes the Call-ID header as a local id and a host split at the first '@'. A
 * default-constructed one takes a random hexadecimal id from 16 random bytes and the engine's
 * local host, while parsed text keeps what it finds, even when that is empty or malformed.
 */
#include "sip/header/SipCallId.hpp"

#include "sip/data/CryptoRandom.hpp"
#include "sip/header/HeaderText.hpp"
#include "sip/message/SipLocalIdentity.hpp"

namespace vx {
namespace {

constexpr std::size_t kCallIdRandomBytes = 16;

}  // namespace

SipCallId::SipCallId() : localId_(CryptoRandom::hex(kCallIdRandomBytes)), host_(getSipLocalHost()) {}

SipCallId::SipCallId(std::string_view text) {
  std::string_view value = detail::trimLws(text);
  std::size_t at = value.find('@');
  // A leading '@' is logged but still split: "@h" gives an empty local id and host h, and encode
  // then writes nothing.
  if (at == 0) detail::logParseError("Mandatory item @ not present  :o( ");
  // An "@" with no host after it stays in the identifier: the Call-ID is written back as received.
  if (at != 0 && at != std::string_view::npos && at + 1 == value.size()) at = std::string_view::npos;
  localId_.assign(value.substr(0, at));
  // Text with no '@' is all local id, e.g. "abc" leaves the host empty.
  if (at != std::string_view::npos) host_.assign(value.substr(at + 1));
}

bool SipCallId::setLocalId(const Data& id) {
  if (!detail::acceptApiValue(id.view(), "Call-ID")) return false;
  localId_ = id;
  return true;
}

bool SipCallId::setHost(const Data& host) {
  if (!detail::acceptApiValue(host.view(), "Call-ID host")) return false;
  host_ = host;
  return true;
}

// Joins the parts as encode does, without the header name or CRLF.
Data SipCallId::getCallIdData() const { return host_.empty() ? localId_ : localId_ + "@" + host_; }

Data SipCallId::encode() const {
  if (localId_.empty()) return Data();
  Data out = detail::startLine(kType, localId_.length() + host_.length() + 1);
  out += localId_;
  if (!host_.empty()) out.append("@").append(host_.view());
  return detail::endLine(kType, out);
}

bool SipCallId::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipCallId*>(&other);
  return that && that->localId_ == localId_ && that->host_ == host_;
}

SipHeaderFields SipCallId::getFields() const {
  SipHeaderFields fields;
  detail::addField(fields, "local-id", localId_);
  detail::addField(fields, "host", host_);
  return fields;
}

}  // namespace vx
