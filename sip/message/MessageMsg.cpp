/*
 * Builds a MESSAGE to a URL, started the same way as a new INVITE.
 */
#include "sip/message/MessageMsg.hpp"

#include "sip/message/SipRequestRules.hpp"

namespace vx {

MessageMsg::MessageMsg(const Sptr<BaseUrl>& to) : SipCommandOf(Empty{}) { detail::startRequestTo(*this, to); }

}  // namespace vx
