#include "sip/message/CancelMsg.hpp"

#include "sip/header/SipCSeq.hpp"
#include "sip/message/SipRequestRules.hpp"

namespace vx {
namespace {
// A CANCEL follows the INVITE hop by hop, so it carries the INVITE's routing and identity.
constexpr SipHeaderType kCopied[] = {SIP_VIA_HDR, SIP_ROUTE_HDR, SIP_CONTACT_HDR, SIP_FROM_HDR, SIP_TO_HDR,
                                     SIP_CALL_ID_HDR};
}  // namespace

CancelMsg::CancelMsg(SipCommand& invite) : SipCommandOf(Empty{}) {
  const Sptr<BaseUrl>& uri = invite.getRequestUri();
  setRequestUri(uri ? uri->duplicate() : nullptr);
  for (SipHeaderType type : kCopied) copyHeaders(type, invite);
  if (count<SipTo>() > 0) get<SipTo>()->removeParam("tag");
  add(makeSptr<SipCSeq>(SIP_CANCEL, detail::firstOrEmpty<SipCSeq>(invite)->getCSeq()));
  detail::setMaxForwards(*this);
  detail::setNoContent(*this);
  setAccountIndex(invite.getAccountIndex());
}

}  // namespace vx
