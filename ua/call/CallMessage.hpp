#pragma once
// Readings and writings of a call's SIP messages that the dialog and its features share.
#include <string>

#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/message/SipMsg.hpp"
#include "sip/message/StatusMsg.hpp"
#include "sip/url/BaseUrl.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx::call {

bool hasSdp(const SipMsg& msg);
void setSdpBody(SipMsg& msg, const Data& sdp);

std::string urlText(const Sptr<BaseUrl>& url);
std::string hostOf(const Sptr<BaseUrl>& url);

// The dotted address of a copy (reading it may resolve, which a const address cannot keep).
Data ipOf(HostAddress address);

}  // namespace vx::call
