/*
 * Builds a REFER inside the dialog of a given message.
 */
#include "sip/message/ReferMsg.hpp"

#include "sip/message/SipRequestRules.hpp"

namespace vx {

ReferMsg::ReferMsg(InDialog, SipMsg& msg) : SipCommandOf(Empty{}) { detail::deriveInDialog(*this, msg); }

}  // namespace vx
