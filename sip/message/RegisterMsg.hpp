#pragma once
// RegisterMsg: binds an account's address to this phone at its registrar.
#include "sip/message/SipCommand.hpp"

namespace vx {

class RegisterMsg final : public SipCommandOf<RegisterMsg, SIP_REGISTER> {
 public:
  using SipCommandOf::SipCommandOf;
  // A new REGISTER: one new Via, a new Call-ID, CSeq 1; To, From and the request URI empty
  // for the user agent to fill.
  RegisterMsg();
};

}  // namespace vx
