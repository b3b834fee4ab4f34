#pragma once
// SubscribeMsg: asks to be told of an event's state (presence, message waiting).
#include "sip/message/SipCommand.hpp"

namespace vx {

class SubscribeMsg final : public SipCommandOf<SubscribeMsg, SIP_SUBSCRIBE> {
 public:
  using SipCommandOf::SipCommandOf;
  // A new SUBSCRIBE, built as a new REGISTER is.
  SubscribeMsg();
};

}  // namespace vx
