#pragma once
// What the registration of an account needs of the user agent. Called with the user agent lock
// held, as the registration itself is.
#include <cstdint>

#include "sip/data/Sptr.hpp"
#include "sip/message/SipMsg.hpp"

namespace vx {

class RegistrationHost {
 public:
  virtual ~RegistrationHost() = default;
  virtual void sendRegister(int account, const Sptr<SipMsg>& request) = 0;
  // Arms the account's one-shot timer; when it fires the host calls start() again.
  virtual void startRefresh(int account, std::uint32_t ms) = 0;
  // The state the account reports changed.
  virtual void registrationChanged(int account) = 0;
  // The unregistration had its final answer.
  virtual void unregistered(int account) = 0;
};

}  // namespace vx
