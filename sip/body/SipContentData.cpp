/*
 * Keeps a part's Content-Type and Content-Disposition as private copies, and stamps a class's
 * fixed type and subtype onto any Content-Type it is given.
 */
#include "sip/body/SipContentData.hpp"

namespace vx {

SipContentData::SipContentData(std::string_view type, std::string_view subtype) : type_(type), subtype_(subtype) {
  setContentType(nullptr);
}

SipContentData::SipContentData(const SipContentData& other) : type_(other.type_), subtype_(other.subtype_) {
  setContentType(other.contentType_);
  setContentDisposition(other.disposition_);
}

void SipContentData::setContentType(const Sptr<SipContentType>& type) {
  contentType_ = type ? makeSptr<SipContentType>(*type) : nullptr;
  // With a fixed media type, a null header becomes a fresh one; otherwise only the type and
  // subtype are overwritten and the given parameters stay.
  if (type_.empty()) return;
  if (!contentType_) contentType_ = makeSptr<SipContentType>();
  contentType_->setType(Data(type_));
  contentType_->setSubType(Data(subtype_));
}

void SipContentData::setContentDisposition(const Sptr<SipContentDisposition>& disposition) {
  disposition_ = disposition ? makeSptr<SipContentDisposition>(*disposition) : nullptr;
}

}  // namespace vx
