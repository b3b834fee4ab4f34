#pragma once
// OptionsMsg: asks a peer what it supports, or whether it is there.
#include "sip/message/SipCommand.hpp"

namespace vx {

class OptionsMsg final : public SipCommandOf<OptionsMsg, SIP_OPTIONS> {
 public:
  using SipCommandOf::SipCommandOf;
  // A new OPTIONS to the URL, built as a new INVITE is.
  explicit OptionsMsg(const Sptr<BaseUrl>& to);
  // The OPTIONS of the dialog that msg belongs to.
  OptionsMsg(InDialog, SipMsg& msg);
};

}  // namespace vx
