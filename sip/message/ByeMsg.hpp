#pragma once
// ByeMsg: the end of a call.
#include "sip/message/SipCommand.hpp"

namespace vx {

class ByeMsg final : public SipCommandOf<ByeMsg, SIP_BYE> {
 public:
  using SipCommandOf::SipCommandOf;
  // The BYE of the dialog that msg belongs to: a request received from the peer (this side was
  // called) or a response to this side's request (this side called).
  ByeMsg(InDialog, SipMsg& msg);
};

}  // namespace vx
