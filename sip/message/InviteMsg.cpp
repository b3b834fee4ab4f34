/*
 * Builds an INVITE, either as a new call to a URL or as a re-INVITE inside an existing dialog.
 */
#include "sip/message/InviteMsg.hpp"

#include "sip/message/SipRequestRules.hpp"

namespace vx {

InviteMsg::InviteMsg(const Sptr<BaseUrl>& to) : SipCommandOf(Empty{}) { detail::startRequestTo(*this, to); }

InviteMsg::InviteMsg(InDialog, SipMsg& msg) : SipCommandOf(Empty{}) { detail::deriveInDialog(*this, msg); }

}  // namespace vx
