#pragma once
// SipContentData: one part of a message body, with the Content-Type and Content-Disposition
// that describe it. Each class is chosen by the subtype a body arrives with.
#include <string_view>

#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/header/SipContentType.hpp"

namespace vx {

class SipContentData {
 public:
  virtual ~SipContentData() = default;

  // The part's text; its length is the part's Content-Length.
  virtual Data encode() const = 0;
  virtual Sptr<SipContentData> duplicate() const = 0;

  // What the part is written with. A part of a known class always carries its class's media
  // type, keeping the parameters it was given; an unknown part keeps what it was given (null: none).
  const Sptr<SipContentType>& getContentType() const { return contentType_; }
  void setContentType(const Sptr<SipContentType>& type);
  const Sptr<SipContentDisposition>& getContentDisposition() const { return disposition_; }
  void setContentDisposition(const Sptr<SipContentDisposition>& disposition);
  int getContentLength() const { return static_cast<int>(encode().length()); }

 protected:
  // The media type of the class; both empty for a class that takes the type it is given.
  SipContentData(std::string_view type, std::string_view subtype);
  // A copy owns copies of the headers, never shares them.
  SipContentData(const SipContentData& other);
  SipContentData& operator=(const SipContentData&) = delete;

 private:
  std::string_view type_;
  std::string_view subtype_;
  Sptr<SipContentType> contentType_;
  Sptr<SipContentDisposition> disposition_;
};

}  // namespace vx
