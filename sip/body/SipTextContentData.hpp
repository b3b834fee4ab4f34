#pragma once
// The parts kept as opaque text, written back byte for byte: ISUP, OSP, sipfrag, XPIDF and
// every subtype the engine does not know.
#include <string_view>

#include "sip/body/SipContentData.hpp"

namespace vx {

template <typename Self>
class SipTextContentData : public SipContentData {
 public:
  Data encode() const override { return text_; }
  Sptr<SipContentData> duplicate() const override { return makeSptr<Self>(static_cast<const Self&>(*this)); }

  const Data& getText() const { return text_; }
  void setText(const Data& text) { text_ = text; }

 protected:
  SipTextContentData(std::string_view type, std::string_view subtype, const Data& text)
      : SipContentData(type, subtype), text_(text) {}

 private:
  Data text_;
};

class SipIsup final : public SipTextContentData<SipIsup> {
 public:
  explicit SipIsup(const Data& text = Data()) : SipTextContentData("application", "isup", text) {}
};

class SipOsp final : public SipTextContentData<SipOsp> {
 public:
  explicit SipOsp(const Data& text = Data()) : SipTextContentData("application", "osp", text) {}
};

class SipFrag final : public SipTextContentData<SipFrag> {
 public:
  explicit SipFrag(const Data& text = Data()) : SipTextContentData("message", "sipfrag", text) {}
};

class SipPidf final : public SipTextContentData<SipPidf> {
 public:
  explicit SipPidf(const Data& text = Data()) : SipTextContentData("application", "xpidf+xml", text) {}
};

// Written with the Content-Type it arrived with.
class SipUnknownContentData final : public SipTextContentData<SipUnknownContentData> {
 public:
  explicit SipUnknownContentData(const Data& text = Data()) : SipTextContentData({}, {}, text) {}
};

}  // namespace vx
