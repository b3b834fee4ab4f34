#pragma once
// PingMsg: a PING request, only ever received or copied.
#include "sip/message/SipCommand.hpp"

namespace vx {

class PingMsg final : public SipCommandOf<PingMsg, SIP_PING> {
 public:
  using SipCommandOf::SipCommandOf;
};

}  // namespace vx
