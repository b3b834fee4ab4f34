#pragma once
// StatusMsg: a response, a SipMsg with its status line.
#include "sip/message/SipMsg.hpp"

namespace vx {

class SipCommand;

class StatusMsg : public SipMsg {
 public:
  StatusMsg() = default;
  StatusMsg(const StatusMsg& other) = default;
  // The response to a request with that code: Via, From, To, Call-ID and CSeq copied, and what
  // the request's method asks for besides (StatusMsg.cpp). A code above 100 gives the request's
  // own To a new tag when it has none, so every later response to it carries the same tag;
  // the request must therefore stay one object for as long as it is answered.
  StatusMsg(SipCommand& request, int statusCode);

  SipMethodType getType() const override { return SIP_STATUS; }
  bool expectsReply() const override;
  Sptr<SipMsg> duplicate() const override { return makeSptr<StatusMsg>(*this); }

  int getStatusCode() const { return statusCode_; }
  // Also sets the reason phrase of the code, or of its class when the code has none.
  void setStatusCode(int code);
  const Data& getReasonPhrase() const { return reasonPhrase_; }
  void setReasonPhrase(const Data& phrase) { reasonPhrase_ = phrase; }
  const Data& getVersion() const { return version_; }
  const Data& getProtocol() const { return protocol_; }

  // The phrase setStatusCode gives a code; empty for a code outside 100..699.
  static Data reasonPhraseFor(int code);

 protected:
  Data encodeStartLine() const override;
  void decodeStartLine(std::string_view line) override;

 private:
  int statusCode_ = 0;
  Data reasonPhrase_;
  Data version_ = "2.0";
  Data protocol_ = "SIP";
};

}  // namespace vx
