/*
 * Builds a REGISTER whose addresses the user agent fills in later.
 */
#include "sip/message/RegisterMsg.hpp"

#include "sip/message/SipRequestRules.hpp"

namespace vx {

RegisterMsg::RegisterMsg() : SipCommandOf(Empty{}) { detail::startUnaddressedRequest(*this); }

}  // namespace vx
