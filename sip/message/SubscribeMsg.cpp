/*
 * A new SUBSCRIBE starts unaddressed: empty SIP URL, To and From.
 */
#include "sip/message/SubscribeMsg.hpp"

#include "sip/message/SipRequestRules.hpp"

namespace vx {

SubscribeMsg::SubscribeMsg() : SipCommandOf(Empty{}) { detail::startUnaddressedRequest(*this); }

}  // namespace vx
