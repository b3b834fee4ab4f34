#pragma once
// MessageMsg: an instant message.
#include "sip/message/SipCommand.hpp"

namespace vx {

class MessageMsg final : public SipCommandOf<MessageMsg, SIP_MESSAGE> {
 public:
  using SipCommandOf::SipCommandOf;
  // A new message to the URL, built as a new INVITE is.
  explicit MessageMsg(const Sptr<BaseUrl>& to);
};

}  // namespace vx
