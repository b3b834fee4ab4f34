#pragma once
// SipCommand: a request, a SipMsg with its request line; and SipCommandOf, which gives each
// request class (InviteMsg, AckMsg, ...) its kind, its empty form and its copy.
#include "sip/message/SipMsg.hpp"
#include "sip/url/BaseUrl.hpp"

namespace vx {

class SipCommand : public SipMsg {
 public:
  // Asks a request class for a request without any header: the form received text is read into.
  struct Empty {};
  // Asks a request class for a request inside the dialog of a given message. A tag, because an
  // untagged constructor from SipMsg& loses to the copy when given an object of the class itself.
  struct InDialog {};

  // The method text is the method's name (for SIP_UNKNOWN the decoder sets the one received).
  explicit SipCommand(SipMethodType type = SIP_UNKNOWN);
  SipCommand(const SipCommand& other);

  // An empty request of the class of the method: UnknownExtensionMsg for SIP_UNKNOWN and for a
  // type that names no request.
  static Sptr<SipCommand> makeEmpty(SipMethodType type);

  SipMethodType getType() const override { return type_; }
  bool expectsReply() const override { return type_ != SIP_ACK; }
  Sptr<SipMsg> duplicate() const override { return makeSptr<SipCommand>(*this); }

  const Sptr<BaseUrl>& getRequestUri() const { return requestUri_; }
  void setRequestUri(const Sptr<BaseUrl>& uri) { requestUri_ = uri; }
  const Data& getMethodText() const { return methodText_; }
  void setMethodText(const Data& text) { methodText_ = text; }
  const Data& getVersion() const { return version_; }
  void setVersion(const Data& version) { version_ = version; }
  const Data& getProtocol() const { return protocol_; }
  void setProtocol(const Data& protocol) { protocol_ = protocol; }

 protected:
  Data encodeStartLine() const override;
  void decodeStartLine(std::string_view line) override;

 private:
  SipMethodType type_;
  Sptr<BaseUrl> requestUri_;
  Data methodText_;
  Data version_ = "2.0";
  Data protocol_ = "SIP";
};

template <typename Self, SipMethodType Type>
class SipCommandOf : public SipCommand {
 public:
  static constexpr SipMethodType kMethod = Type;
  explicit SipCommandOf(Empty) : SipCommand(Type) {}
  Sptr<SipMsg> duplicate() const override { return makeSptr<Self>(static_cast<const Self&>(*this)); }
};

}  // namespace vx
