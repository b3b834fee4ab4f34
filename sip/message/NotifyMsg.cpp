#include "sip/message/NotifyMsg.hpp"

#include "sip/message/SipRequestRules.hpp"

namespace vx {

NotifyMsg::NotifyMsg(SipCommand& subscribe, const SipSubsNotifyEvent& event) : SipCommandOf(Empty{}) {
  detail::deriveInDialog(*this, subscribe);
  set(0, Sptr<SipSubsNotifyEvent>::cast(event.duplicate()));
}

}  // namespace vx
