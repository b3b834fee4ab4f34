#pragma once
// InviteMsg: a new call, or a re-INVITE inside a call.
#include "sip/message/SipCommand.hpp"

namespace vx {

class InviteMsg final : public SipCommandOf<InviteMsg, SIP_INVITE> {
 public:
  using SipCommandOf::SipCommandOf;
  // A new call to the URL: one new Via, To the URL (its user as display name), a new Call-ID,
  // CSeq 1. From, Contact and body are the caller's.
  explicit InviteMsg(const Sptr<BaseUrl>& to);
  // A re-INVITE of the dialog that msg (a received request or a response) belongs to.
  InviteMsg(InDialog, SipMsg& msg);
};

}  // namespace vx
