#pragma once
// What the subscription dialogs and instant messages need of the user agent. Every call is
// made with the user agent lock held, and the context is called back under it.
#include <cstdint>

#include "engineapi/IVXSIPNotify.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/message/SipMsg.hpp"
#include "ua/request/SipAccount.hpp"
#include "ua/subscription/SubscriptionDefaults.hpp"

namespace vx {

class SipCommand;

class SubscriptionContext {
 public:
  virtual ~SubscriptionContext() = default;
  virtual void sendRequest(int account, const Sptr<SipMsg>& request) = 0;
  virtual void sendResponse(int account, const Sptr<SipMsg>& response) = 0;
  // One-shot timers by key; a key names one dialog's timer for as long as the dialog lives.
  virtual void armTimer(std::uint32_t key, std::uint32_t ms) = 0;
  virtual void cancelTimer(std::uint32_t key) = 0;
  virtual IVXSIPNotify& notify() = 0;
  // Null for an account that does not exist.
  virtual const SipAccount* account(int index) = 0;
  virtual const subscription::Timings& timings() = 0;
  // True when the message was received from an address of the registrar or proxy (the service
  // host both accounts use): the only peer whose notifications are believed without a subscription.
  virtual bool fromServiceHost(const SipMsg& message) = 0;
};

}  // namespace vx
