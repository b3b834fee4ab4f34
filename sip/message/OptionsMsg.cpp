/*
 * Builds an OPTIONS request, either fresh to a URL or inside the dialog of a given message.
 */
#include "sip/message/OptionsMsg.hpp"

#include "sip/message/SipRequestRules.hpp"

namespace vx {

OptionsMsg::OptionsMsg(const Sptr<BaseUrl>& to) : SipCommandOf(Empty{}) { detail::startRequestTo(*this, to); }

OptionsMsg::OptionsMsg(InDialog, SipMsg& msg) : SipCommandOf(Empty{}) { detail::deriveInDialog(*this, msg); }

}  // namespace vx
