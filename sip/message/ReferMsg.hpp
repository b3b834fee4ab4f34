#pragma once
// ReferMsg: asks the peer to call a third party (transfer).
#include "sip/message/SipCommand.hpp"

namespace vx {

class ReferMsg final : public SipCommandOf<ReferMsg, SIP_REFER> {
 public:
  using SipCommandOf::SipCommandOf;
  // The REFER of the dialog that msg belongs to; the caller adds Refer-To.
  ReferMsg(InDialog, SipMsg& msg);
};

}  // namespace vx
