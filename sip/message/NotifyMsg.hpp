#pragma once
// NotifyMsg: the state a subscription (or a REFER) reports.
#include "sip/header/SipTextHeader.hpp"
#include "sip/message/SipCommand.hpp"

namespace vx {

class NotifyMsg final : public SipCommandOf<NotifyMsg, SIP_NOTIFY> {
 public:
  using SipCommandOf::SipCommandOf;
  // The NOTIFY of the dialog the received SUBSCRIBE or REFER made, carrying the event.
  NotifyMsg(SipCommand& subscribe, const SipSubsNotifyEvent& event);
};

}  // namespace vx
