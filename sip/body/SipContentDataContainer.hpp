#pragma once
// SipContentDataContainer: the body of a message. It keeps the body text as received and reads
// it into parts only when a caller first asks for one; several parts make a multipart body.
//
// Until then, or while the text yields no part, the body is written exactly as received and the
// message's own headers describe it. Once it holds parts, the body is written from them, with
// the Content-Type and Content-Disposition they call for.
#include <vector>

#include "sip/body/SipContentData.hpp"
#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/header/SipContentType.hpp"

namespace vx {

class SipContentDataContainer {
 public:
  // What encode writes. fromParts false: the text as received, and the message writes its own
  // Content-Type and Content-Disposition; true: these two headers (null: none) replace them.
  struct Encoding {
    Data text;
    bool fromParts = false;
    Sptr<SipContentType> contentType;
    Sptr<SipContentDisposition> disposition;
  };

  SipContentDataContainer() = default;
  // A copy owns copies of the parts, never shares them.
  SipContentDataContainer(const SipContentDataContainer& other);
  SipContentDataContainer& operator=(const SipContentDataContainer& other);
  SipContentDataContainer(SipContentDataContainer&&) = default;
  SipContentDataContainer& operator=(SipContentDataContainer&&) = default;
  ~SipContentDataContainer() = default;

  // The body text as received or set; the parts are dropped and read again from it on demand.
  void setBody(const Data& text) { setBody(Data(text)); }
  void setBody(Data&& text);
  const Data& getBodyText() const { return text_; }
  // The headers that describe the text, taken when the parts are read. A null Content-Type
  // leaves nothing to read; an empty one reads a non-empty text as one unknown part.
  void setDescription(const Sptr<SipContentType>& type, const Sptr<SipContentDisposition>& disposition);
  bool isParsed() const { return parsed_; }
  // True once the parts, not the text as received, are what is written.
  bool isFromParts() const { return fromParts_; }

  // Part access reads the text first if it has not been read.
  int getNumParts();
  // index < 0: the last part. Null when there is no such part.
  Sptr<SipContentData> getPart(int index);
  // index -1 appends. The second part gives a body without boundary the default one.
  void addPart(const Sptr<SipContentData>& part, int index = -1);
  void removePart(int index);
  void removeAllParts();
  // Empty for a body that was never multipart.
  const Data& getBoundary() const { return boundary_; }

  Encoding encodeWithHeaders() const;
  Data encode() const { return encodeWithHeaders().text; }

 private:
  void parse();
  void splitMultipart();
  void addPartFromText(const Data& text, const Sptr<SipContentType>& type,
                       const Sptr<SipContentDisposition>& disposition);
  void readPart(std::string_view text);
  Data encodeMultipart(Sptr<SipContentType>& contentType) const;

  Data text_;
  Sptr<SipContentType> type_;
  Sptr<SipContentDisposition> disposition_;
  std::vector<Sptr<SipContentData>> parts_;
  Data boundary_;
  bool parsed_ = false;
  // Set once the parts, not the text, are the body.
  bool fromParts_ = false;
};

}  // namespace vx
