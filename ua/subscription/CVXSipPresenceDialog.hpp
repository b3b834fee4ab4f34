#pragma once
// CVXSipPresenceDialog: watches the presence of one contact under the host's index. It
// refreshes at nine tenths of the granted time, tries again 30 s after a failure or after the
// server ended the subscription, and stops for good when the server rejected it.
// A table of states, each with its handlers for the time-out and the final answer to the
// current SUBSCRIBE.
#include <cstdint>

#include "engineapi/Enums.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "ua/request/ChallengedRequest.hpp"
#include "ua/subscription/SubscriptionContext.hpp"

namespace vx {

class CVXSipPresenceDialog {
 public:
  enum StateId : int {
    kIdle,           // not subscribed and not trying: before the first SUBSCRIBE, or rejected
    kSubscribing,    // a SUBSCRIBE is out or a retry armed
    kSubscribed,     // the server accepted: a refresh is armed
    kUnsubscribing,  // the SUBSCRIBE with Expires 0 is out
    kStateCount
  };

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
  tPresenceStates state() const { return presence_; }
  bool subscribed() const { return state_ == kSubscribed; }
  // True while a retry or refresh is armed: false once the server rejected the subscription.
  bool active() const { return state_ == kSubscribing || state_ == kSubscribed; }

 private:
  struct Row {
    const char* name;
    void (CVXSipPresenceDialog::*timeOut)();
    void (CVXSipPresenceDialog::*answer)(StatusMsg&);
  };
  static const Row kStates[kStateCount];

  void ignoreTimeOut() {}
  void ignoreAnswer(StatusMsg&) {}
  void resubscribe();
  void subscriptionAnswer(StatusMsg& response);
  void unsubscriptionAnswer(StatusMsg&) { setState(kIdle); }

  void setState(StateId next);
  void report(tPresenceStates state);
  void send(const Sptr<SipCommand>& request);
  void retryLater();

  SubscriptionContext& context_;
  const std::int32_t index_;
  const std::uint32_t timerKey_;
  ChallengedRequest subscribe_;
  StateId state_ = kIdle;
  tPresenceStates presence_ = PRESENCESTATE_UNDEFINED;
};

}  // namespace vx
