/*
 * Builds a NOTIFY in the dialog of a received SUBSCRIBE or REFER, swapping any event headers it
 * derived for a copy of the given one.
 */
#include "sip/message/NotifyMsg.hpp"

#include "sip/message/SipRequestRules.hpp"

namespace vx {

NotifyMsg::NotifyMsg(SipCommand& subscribe, const SipSubsNotifyEvent& event) : SipCommandOf(Empty{}) {
  detail::deriveInDialog(*this, subscribe);
  removeAll<SipSubsNotifyEvent>();
  add(Sptr<SipSubsNotifyEvent>::cast(event.duplicate()));
}

}  // namespace vx
