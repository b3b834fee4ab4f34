/*
 * Builds a BYE from the dialog of a given message and carries over that message's account index.
 */
#include "sip/message/ByeMsg.hpp"

#include "sip/message/SipRequestRules.hpp"

namespace vx {

ByeMsg::ByeMsg(InDialog, SipMsg& msg) : SipCommandOf(Empty{}) {
  detail::deriveInDialog(*this, msg);
  setAccountIndex(msg.getAccountIndex());
}

}  // namespace vx
