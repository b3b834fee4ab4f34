#pragma once
// SipCallLeg: the identity of a call, its From, To, Call-ID and CSeq. It is written as its
// From, To and Call-ID lines, and is never read from text.
#include "sip/data/Sptr.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/message/SipHeader.hpp"

namespace vx {

class SipMsg;

class SipCallLeg final : public SipHeader {
 public:
  static constexpr SipHeaderType kType = SIP_CALL_LEG_HDR;

  // Empty headers.
  SipCallLeg();
  SipCallLeg(const SipFrom& from, const SipTo& to, const SipCallId& callId, const SipCSeq& cseq);
  // The call of a message; headers it lacks are empty here and are not added to it.
  explicit SipCallLeg(SipMsg& msg);
  // A call leg has no text form: an assertion, and empty headers.
  explicit SipCallLeg(const Data& text);
  SipCallLeg(const SipCallLeg& other);
  SipCallLeg& operator=(const SipCallLeg& other);

  const SipFrom& getFrom() const { return *from_; }
  const SipTo& getTo() const { return *to_; }
  const SipCallId& getCallId() const { return *callId_; }
  const SipCSeq& getCSeq() const { return *cseq_; }
  void setFrom(const SipFrom& from);
  void setTo(const SipTo& to);
  void setCallId(const SipCallId& callId);
  void setCSeq(const SipCSeq& cseq);

  // Equal when Call-ID, CSeq, To and From are; each comparison is traced on the SIP log.
  bool operator==(const SipCallLeg& other) const;
  bool operator!=(const SipCallLeg& other) const;

  Data encode() const override;
  Sptr<SipHeader> duplicate() const override { return makeSptr<SipCallLeg>(*this); }
  bool areEqual(const SipHeader& other) const override;
  SipHeaderFields getFields() const override;

 private:
  bool sameParts(const SipCallLeg& other) const;

  Sptr<SipFrom> from_;
  Sptr<SipTo> to_;
  Sptr<SipCallId> callId_;
  Sptr<SipCSeq> cseq_;
};

}  // namespace vx
