#pragma once
// CVXSipPresenceDialog: watches the presence of one contact under the host's index. It
// refreshes at nine tenths of the granted time, tries again 30 s after a failure or after the
// server ended the subscription, and stops for good when the server rejected it.
#include <cstdint>

#include "engineapi/Enums.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "ua/subscription/SubscriptionContext.hpp"

namespace vx {

class CVXSipPresenceDialog {
 public:
  CVXSipPresenceDialog(SubscriptionContext& context, std::int32_t index, std::uint32_t timerKey);

  // Subscribes to the URL from the account; reports UNDEFINED first when that is news.
  void subscribe(int account, const SipUrl& target);
  // True when the message belongs to this dialog (and is then handled).
  bool onNotify(SipCommand& notify);
  bool onResponse(StatusMsg& response);
  void onTimeOut();
  // Sends the SUBSCRIBE with Expires 0 when subscribed; the answer is not waited for.
  void unsubscribe();

  std::int32_t index() const { return index_; }
  std::uint32_t timerKey() const { return timerKey_; }
  tPresenceStates state() const { return state_; }
  bool subscribed() const { return subscribed_; }
  // True while a retry or refresh is armed: false once the server rejected the subscription.
  bool active() const { return active_; }

 private:
  void report(tPresenceStates state);
  void send(const Sptr<SipCommand>& request);
  void retryLater();

  SubscriptionContext& context_;
  const std::int32_t index_;
  const std::uint32_t timerKey_;
  Sptr<SipCommand> subscribe_;
  tPresenceStates state_ = PRESENCESTATE_UNDEFINED;
  bool subscribed_ = false;
  bool unsubscribing_ = false;
  bool active_ = false;
  bool authenticationTried_ = false;
};

}  // namespace vx
