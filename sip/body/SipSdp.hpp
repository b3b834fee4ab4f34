#pragma once
// SipSdp: a session description as a body part.
#include "sip/body/SipContentData.hpp"
#include "sip/sdp/SdpSession.hpp"

namespace vx {

class SipSdp final : public SipContentData {
 public:
  // A new session, not yet valid.
  SipSdp();
  // Reads the text; callers check getSession().isValid().
  explicit SipSdp(const Data& text);
  explicit SipSdp(const SdpSession& session);

  // A valid session writes itself; a session that did not read writes the text it was read
  // from, so a description the engine cannot parse is passed on as it came.
  Data encode() const override;
  Sptr<SipContentData> duplicate() const override { return makeSptr<SipSdp>(*this); }

  SdpSession& getSession() { return session_; }
  const SdpSession& getSession() const { return session_; }
  void setSession(const SdpSession& session) {
    session_ = session;
    text_.clear();
  }

 private:
  SdpSession session_;
  Data text_;
};

}  // namespace vx
