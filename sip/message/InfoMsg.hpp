#pragma once
// InfoMsg: mid-call information (DTMF digits, for one).
#include "sip/message/SipCommand.hpp"

namespace vx {

class InfoMsg final : public SipCommandOf<InfoMsg, SIP_INFO> {
 public:
  using SipCommandOf::SipCommandOf;
  // The INFO of the dialog that msg belongs to, with a Via at the host and port of its From.
  InfoMsg(InDialog, SipMsg& msg);
};

}  // namespace vx
