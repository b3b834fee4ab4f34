#pragma once
// What the subscription dialogs and instant messages need of the user agent. Every call is
// made with the user agent lock held, and the context is called back under it.
#include <cstdint>

#include "engineapi/IVXSIPNotify.hpp"
#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/message/SipMsg.hpp"
#include "sip/url/SipTransport.hpp"
#include "sip/url/SipUrl.hpp"
#include "ua/subscription/SubscriptionDefaults.hpp"

namespace vx {

class SipCommand;

// One account as the dialogs see it.
struct SubscriptionAccount {
  Sptr<SipUrl> url;    // the account's address of record
  Data viaHost;        // the public address: Via and Contact
  std::uint16_t viaPort = 0;
  Data user;           // credentials for challenges
  Data password;
};

struct SubscriptionSettings {
  SipTransport transport = SipTransport::kUdp;
  bool useRPort = true;
  Data userAgent;
  subscription::Timings timings{};
};

class SubscriptionContext {
 public:
  virtual ~SubscriptionContext() = default;
  virtual void sendRequest(int account, const Sptr<SipMsg>& request) = 0;
  virtual void sendResponse(int account, const Sptr<SipMsg>& response) = 0;
  // One-shot timers by key; a key names one dialog's timer for as long as the dialog lives.
  virtual void armTimer(std::uint32_t key, std::uint32_t ms) = 0;
  virtual void cancelTimer(std::uint32_t key) = 0;
  virtual IVXSIPNotify& notify() = 0;
  // False for an account that does not exist.
  virtual bool account(int index, SubscriptionAccount& out) = 0;
  virtual const SubscriptionSettings& settings() = 0;
  // True when the message was received from an address of the registrar or proxy (the service
  // host both accounts use): the only peer whose notifications are believed without a subscription.
  virtual bool fromServiceHost(const SipMsg& message) = 0;
};

}  // namespace vx
