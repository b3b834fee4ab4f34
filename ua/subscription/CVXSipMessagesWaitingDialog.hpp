#pragma once
// CVXSipMessagesWaitingDialog: the subscription to the voicemail server's message summary. It
// subscribes, retries every 30 s until accepted, refreshes every 54 minutes, answers one
// challenge per SUBSCRIBE, and reports each summary with five OnMessagesWaiting calls.
// A table of states, each with its entry and exit action and its handlers for the time-out and
// the final answer to the current SUBSCRIBE.
#include <cstdint>

#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "ua/request/ChallengedRequest.hpp"
#include "ua/subscription/SubscriptionContext.hpp"

namespace vx {

class CVXSipMessagesWaitingDialog {
 public:
  enum State { Unsubscribed, Subscribing, Subscribed, Unsubscribing, kStateCount };

  CVXSipMessagesWaitingDialog(SubscriptionContext& context, std::uint32_t timerKey);

  // Starts the subscription (EvMSummarySubscribe); false when refused (state or texts).
  bool subscribe(const Data& messagesWaitingUri, const Data& accountUri);
  // True when the NOTIFY (Event message-summary) is taken, and then answered: one of this
  // dialog's, or an unsolicited one from the account's server. Any other is left to the caller.
  bool onNotify(SipCommand& notify);
  // True when the response answers the current SUBSCRIBE.
  bool onResponse(StatusMsg& response);
  void onTimeOut();
  // Ends the subscription with Expires 0; the answer is not waited for.
  void unsubscribe();

  State state() const { return state_; }
  static const char* stateName(State state);

 private:
  struct Row {
    const char* name;
    void (CVXSipMessagesWaitingDialog::*entry)();
    void (CVXSipMessagesWaitingDialog::*exit)();
    void (CVXSipMessagesWaitingDialog::*timeOut)();
    void (CVXSipMessagesWaitingDialog::*answer)(StatusMsg&);
  };
  static const Row kStates[kStateCount];

  void nothing() {}
  void ignoreAnswer(StatusMsg&) {}
  void armRetry();
  void armRefresh();
  void cancelTimer();
  void retry();
  void refresh();
  void subscriptionAnswer(StatusMsg& response);
  void unsubscriptionAnswer(StatusMsg& response);
  // Answers the challenge of a 401 or 407 when this SUBSCRIBE answered none yet; false when it did.
  bool answerChallenge(StatusMsg& response);

  void enter(State state);
  // True when the NOTIFY belongs to the current SUBSCRIBE's dialog.
  bool inDialog(const SipCommand& notify) const;
  void sendNew();
  void send(const Sptr<SipCommand>& request);

  SubscriptionContext& context_;
  const std::uint32_t timerKey_;
  State state_ = Unsubscribed;
  Sptr<SipUrl> target_;
  Sptr<SipUrl> account_;
  ChallengedRequest subscribe_;
};

}  // namespace vx
