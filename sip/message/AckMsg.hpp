#pragma once
// AckMsg: the acknowledgement of a final response to an INVITE.
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"

namespace vx {

class AckMsg final : public SipCommandOf<AckMsg, SIP_ACK> {
 public:
  using SipCommandOf::SipCommandOf;
  // For a 2xx the ACK is a request of the dialog: a new branch, the route set and the remote
  // target of the response. For any other code it belongs to the INVITE's transaction: the
  // INVITE's branch, request URI and Route. An invite that is no INVITE is an assertion.
  AckMsg(SipCommand& invite, StatusMsg& response);
};

}  // namespace vx
