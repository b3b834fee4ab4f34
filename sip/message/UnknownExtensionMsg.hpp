#pragma once
// UnknownExtensionMsg: a request of a method this engine does not know, kept as received.
#include "sip/message/SipCommand.hpp"

namespace vx {

class UnknownExtensionMsg final : public SipCommandOf<UnknownExtensionMsg, SIP_UNKNOWN> {
 public:
  using SipCommandOf::SipCommandOf;
};

}  // namespace vx
