/*
 * Parses and writes the Content-Type and Content-Disposition header values. Each constructor
 * splits the text at the first unquoted ';' into a main part and a parameter list decoded by
 * SipParameterList. Content-Type then splits its main part at '/' and stores both halves
 * lower-cased, while the disposition type is kept as written. encode returns empty text while the
 * type is empty, so an unset header writes nothing; otherwise it wraps the value in the shared
 * start and end of line for its kType. Setters refuse text that acceptApiValue rejects and keep
 * the old value.
 */
#include "sip/header/SipContentType.hpp"

#include "sip/header/HeaderText.hpp"

namespace vx {
namespace {

constexpr std::string_view kHandlings[] = {"optional", "required"};

// Case-insensitive, so "Required" passes as well as "required".
bool isHandling(std::string_view text) {
  for (std::string_view h : kHandlings) {
    if (Data::equalsNoCase(text, h)) return true;
  }
  return false;
}

Data lowered(std::string_view text) {
  Data out(text);
  out.toLower();
  return out;
}

}  // namespace

// Example: "Application/SDP ; charset=x" gives type "application", subtype "sdp" and the
// parameters decoded from " charset=x". Without a '/', the whole main part becomes the type and
// the subtype stays empty.
SipContentType::SipContentType(std::string_view value) {
  std::size_t semi = detail::findUnquoted(value, ';');
  std::string_view media = detail::trimLws(value.substr(0, semi));
  std::size_t slash = media.find('/');
  if (slash == std::string_view::npos && !media.empty()) {
    detail::logParseError("Failed to Decode in Content-Type: no '/' between type and subtype");
  }
  type_ = lowered(detail::trimLws(media.substr(0, slash)));
  if (slash != std::string_view::npos) subtype_ = lowered(detail::trimLws(media.substr(slash + 1)));
  if (semi != std::string_view::npos) params_.decode(value.substr(semi + 1), ';');
}

// Each setter's result is dropped; a refused type leaves type_ empty, and encode then writes
// nothing.
SipContentType::SipContentType(const Data& type, const Data& subtype) {
  setType(type);
  setSubType(subtype);
}

bool SipContentType::setType(const Data& type) {
  if (!detail::acceptApiValue(type.view(), "content type")) return false;
  type_ = lowered(type.view());
  return true;
}

bool SipContentType::setSubType(const Data& subtype) {
  if (!detail::acceptApiValue(subtype.view(), "content subtype")) return false;
  subtype_ = lowered(subtype.view());
  return true;
}

Data SipContentType::encode() const {
  if (type_.empty()) return Data();
  Data out = detail::startLine(kType, type_.length() + subtype_.length() + 32);
  out.append(type_.view()).append("/").append(subtype_.view());
  if (!params_.empty()) {
    out += ';';
    // Content-Type parameters are joined with "; ", while Content-Disposition uses ";".
    params_.encodeTo(out, "; ");
  }
  return detail::endLine(kType, out);
}

bool SipContentType::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipContentType*>(&other);
  // Type and subtype are stored lower-cased, so this comparison ignores their case.
  return that && that->type_ == type_ && that->subtype_ == subtype_ && that->params_ == params_;
}

SipHeaderFields SipContentType::getFields() const {
  SipHeaderFields fields;
  detail::addField(fields, "type", type_);
  detail::addField(fields, "subtype", subtype_);
  detail::addParamFields(fields, params_);
  return fields;
}

SipContentDisposition::SipContentDisposition(std::string_view value) {
  std::size_t semi = detail::findUnquoted(value, ';');
  type_ = Data(detail::trimLws(value.substr(0, semi)));
  if (semi == std::string_view::npos) return;
  params_.decode(value.substr(semi + 1), ';');
  // A handling value other than optional or required is only logged; the parameter is kept as
  // read.
  if (params_.has("handling") && !isHandling(params_.getValue("handling").view())) {
    detail::logParseError("Failed to Decode in parseFinParms Handle Parm is not (optional | required) :o(");
  }
}

bool SipContentDisposition::setDispositionType(const Data& type) {
  if (!detail::acceptApiValue(type.view(), "disposition type")) return false;
  type_ = type;
  return true;
}

bool SipContentDisposition::setHandling(const Data& handling) {
  // After the case-insensitive check the value is stored as given, not lower-cased.
  if (!isHandling(handling.view())) return false;
  return params_.setValue("handling", handling.view());
}

Data SipContentDisposition::encode() const {
  if (type_.empty()) return Data();
  Data out = detail::startLine(kType, type_.length() + 32);
  out += type_;
  if (!params_.empty()) {
    out += ';';
    params_.encodeTo(out, ";");
  }
  return detail::endLine(kType, out);
}

bool SipContentDisposition::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipContentDisposition*>(&other);
  // The disposition type is not lower-cased, so it compares with case.
  return that && that->type_ == type_ && that->params_ == params_;
}

SipHeaderFields SipContentDisposition::getFields() const {
  SipHeaderFields fields;
  detail::addField(fields, "type", type_);
  detail::addParamFields(fields, params_);
  return fields;
}

}  // namespace vx
