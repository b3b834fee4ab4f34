/*
 * Small helpers the call dialog shares to read and write SIP message bodies and URLs.
 */
#include "ua/call/CallMessage.hpp"

#include "sip/header/SipContentType.hpp"
#include "sip/url/SipUrl.hpp"

namespace vx::call {

bool hasSdp(const SipMsg& msg) {
  if (msg.getBody().empty()) return false;
  // A body without a Content-Type counts as SDP; only a type other than application/sdp rules it
  // out.
  Sptr<const SipContentType> type = msg.count<SipContentType>() ? msg.read<SipContentType>() : nullptr;
  return !type || (Data::equalsNoCase(type->getType().view(), "application") &&
                   Data::equalsNoCase(type->getSubType().view(), "sdp"));
}

void setSdpBody(SipMsg& msg, const Data& sdp) {
  msg.removeAll<SipContentType>();
  msg.add(makeSptr<SipContentType>(Data("application"), Data("sdp")));
  msg.setBody(sdp);
}

std::string urlText(const Sptr<BaseUrl>& url) { return url ? url->encode().str() : std::string(); }

std::string hostOf(const Sptr<BaseUrl>& url) {
  // A URL that is not a SipUrl gives an empty host.
  auto sip = Sptr<SipUrl>::cast(url);
  return sip ? sip->getHost().str() : std::string();
}

Data ipOf(HostAddress address) { return address.getIpName(); }

}  // namespace vx::call
