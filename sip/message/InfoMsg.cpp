/*
 * Builds an INFO inside the dialog of a given message, then adds one Via made from the derived
 * From's host and port, with TCP as its transport when the request URI's transport parameter says
 * tcp.
 */
#include "sip/message/InfoMsg.hpp"

#include "sip/data/Data.hpp"
#include "sip/message/SipRequestRules.hpp"
#include "sip/url/SipUrl.hpp"

namespace vx {
namespace {
constexpr std::string_view kTcp = "tcp";
constexpr const char* kTcpTransport = "TCP";
}  // namespace

InfoMsg::InfoMsg(InDialog, SipMsg& msg) : SipCommandOf(Empty{}) {
  detail::deriveInDialog(*this, msg);
  auto via = makeSptr<SipVia>();
  // When the From's URL does not cast to a SipUrl, the Via is added with neither host nor port
  // set.
  if (auto from = Sptr<SipUrl>::cast(get<SipFrom>()->getUrl())) {
    via->setHost(from->getHost());
    via->setPort(from->getPort());
  }
  auto target = Sptr<SipUrl>::cast(getRequestUri());
  // The parameter is compared without case, so transport=tcp and transport=TCP both give a TCP
  // Via; any other value leaves the transport unset.
  if (target && Data::equalsNoCase(target->getTransportParam().view(), kTcp)) via->setTransport(kTcpTransport);
  add(via);
  setAccountIndex(msg.getAccountIndex());
}

}  // namespace vx
