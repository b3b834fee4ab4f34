#pragma once
// CancelMsg: stops an INVITE that has no final response yet.
#include "sip/message/SipCommand.hpp"

namespace vx {

class CancelMsg final : public SipCommandOf<CancelMsg, SIP_CANCEL> {
 public:
  using SipCommandOf::SipCommandOf;
  // The INVITE's request URI, Vias, Route, Contact, From and Call-ID, its To without tag and
  // its CSeq number.
  explicit CancelMsg(SipCommand& invite);
};

}  // namespace vx
