#include "sip/message/AckMsg.hpp"

#include "runtime/log/Assert.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/message/SipRequestRules.hpp"

namespace vx {
namespace {

// Credentials the INVITE was let through with let its ACK through too.
constexpr SipHeaderType kCredentials[] = {SIP_PROXY_AUTHORIZATION_HDR, SIP_AUTHORIZATION_HDR};
constexpr SipHeaderType kDialogIdentity[] = {SIP_TO_HDR, SIP_FROM_HDR, SIP_CALL_ID_HDR};

bool isSuccess(int code) { return code >= 200 && code < 300; }

}  // namespace

AckMsg::AckMsg(SipCommand& invite, StatusMsg& response) : SipCommandOf(Empty{}) {
  VX_ASSERT(invite.getType() == SIP_INVITE);
  if (invite.getType() != SIP_INVITE) return;
  bool success = isSuccess(response.getStatusCode());

  if (invite.count<SipVia>() > 0) {
    auto via = Sptr<SipVia>::cast(invite.get<SipVia>()->duplicate());
    // The ACK of a 2xx is a transaction of its own; any other ACK belongs to the INVITE's.
    if (success) via->setBranch(SipVia::makeBranch());
    add(via);
  }
  for (SipHeaderType type : kDialogIdentity) copyHeaders(type, response);
  add(makeSptr<SipCSeq>(SIP_ACK, detail::firstOrEmpty<SipCSeq>(response)->getCSeq()));
  detail::setMaxForwards(*this);

  if (success) {
    // Sent inside the dialog: along the route set to the remote target.
    const Sptr<BaseUrl>& to = detail::firstOrEmpty<SipTo>(response)->getUrl();
    setRequestUri(to ? to->duplicate() : nullptr);
    detail::addRouteSet(*this, response, true);
    detail::targetLastContact(*this, response);
    detail::applyStrictRouting(*this);
  } else {
    // Sent where the INVITE went, so the hop that answered can match it to the INVITE.
    const Sptr<BaseUrl>& uri = invite.getRequestUri();
    setRequestUri(uri ? uri->duplicate() : nullptr);
    copyHeaders(SIP_ROUTE_HDR, invite);
  }
  for (SipHeaderType type : kCredentials) copyHeaders(type, invite);
  detail::setNoContent(*this);
  setAccountIndex(invite.getAccountIndex());
}

}  // namespace vx
