#include "ua/subscription/CVXSipMessagesWaitingDialog.hpp"

#include "engineapi/Enums.hpp"
#include "runtime/log/Log.hpp"
#include "sip/body/SipMSummary.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "ua/subscription/SubscriptionRequests.hpp"

namespace vx {
namespace {

using namespace subscription;

// The summary's classes in the order of the five calls.
struct ClassRow {
  tMessagesWaitingType type;
  SipMessageClass messageClass;
};
constexpr ClassRow kClasses[] = {
    {MESSAGESWAITING_VOICE, SIP_VOICE_MESSAGE}, {MESSAGESWAITING_FAX, SIP_FAX_MESSAGE},
    {MESSAGESWAITING_TEXT, SIP_TEXT_MESSAGE},   {MESSAGESWAITING_PAGER, SIP_PAGER_MESSAGE},
    {MESSAGESWAITING_MULTIMEDIA, SIP_MULTIMEDIA_MESSAGE},
};

std::int32_t count(const Data& text) { return text.empty() ? 0 : text.toInt(); }

}  // namespace

CVXSipMessagesWaitingDialog::CVXSipMessagesWaitingDialog(SubscriptionContext& context, std::uint32_t timerKey)
    : context_(context), timerKey_(timerKey) {}

const char* CVXSipMessagesWaitingDialog::stateName(State state) {
  static constexpr const char* kNames[] = {"Unsubscribed", "Subscribing", "Subscribed", "Unsubscribing"};
  return kNames[state];
}

void CVXSipMessagesWaitingDialog::enter(State state) {
  if (state == state_) return;
  Log(kLogChannel, LOG_INFO, "Exiting state %s", stateName(state_));
  if (state_ == Subscribing || state_ == Subscribed) context_.cancelTimer(timerKey_);
  state_ = state;
  Log(kLogChannel, LOG_INFO, "Entering state %s", stateName(state_));
  if (state_ == Subscribing) {
    context_.armTimer(timerKey_, static_cast<std::uint32_t>(context_.settings().timings.retry.count()));
  } else if (state_ == Subscribed) {
    context_.armTimer(timerKey_,
                      static_cast<std::uint32_t>(context_.settings().timings.messagesWaitingRefresh.count()));
  }
}

void CVXSipMessagesWaitingDialog::send(const Sptr<SipCommand>& request) {
  subscribe_ = request;
  context_.sendRequest(request->getAccountIndex(), request);
}

void CVXSipMessagesWaitingDialog::sendNew() {
  SubscriptionAccount account;
  if (!context_.account(0, account)) return;
  account.url = account_;
  Sptr<SipCommand> request = newSubscribe(0, account, context_.settings(), *target_, kMessageSummaryEvent,
                                          {"application/simple-message-summary"});
  setExpires(*request, kMessagesWaitingExpires);
  authenticationTried_ = false;
  send(request);
}

bool CVXSipMessagesWaitingDialog::subscribe(const Data& messagesWaitingUri, const Data& accountUri) {
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in messages waiting dialog", "EvMSummarySubscribe");
  if (state_ != Unsubscribed || messagesWaitingUri.empty() || accountUri.empty()) {
    Log(kLogChannel, LOG_WARNING, "Ignoring event: %s.", "EvMSummarySubscribe");
    return false;
  }
  Log(kLogChannel, LOG_INFO, "Processing subscription.");
  try {
    target_ = makeSptr<SipUrl>(messagesWaitingUri);
    account_ = makeSptr<SipUrl>(accountUri);
  } catch (const SipUrlParserException&) {
    return false;
  }
  sendNew();
  enter(Subscribing);
  return true;
}

void CVXSipMessagesWaitingDialog::onTimeOut() {
  if (state_ == Subscribing) {
    sendNew();
    context_.armTimer(timerKey_, static_cast<std::uint32_t>(context_.settings().timings.retry.count()));
  } else if (state_ == Subscribed && subscribe_) {
    authenticationTried_ = false;
    send(nextTransaction(*subscribe_));
    context_.armTimer(timerKey_,
                      static_cast<std::uint32_t>(context_.settings().timings.messagesWaitingRefresh.count()));
  }
}

bool CVXSipMessagesWaitingDialog::onResponse(StatusMsg& response) {
  if (!subscribe_ || !answers(*subscribe_, response)) return false;
  const int code = response.getStatusCode();
  if (code < 200) return true;
  Log(kLogChannel, LOG_INFO, "Processing subscription status.");
  if ((code == 401 || code == 407) && state_ != Unsubscribed) {
    // One answer per SUBSCRIBE: a refused password must not make a loop with the server.
    if (authenticationTried_) {
      Log(kLogChannel, LOG_WARNING, "Messages waiting subscription refused after authentication (%d)", code);
      if (state_ == Unsubscribing) enter(Unsubscribed);
      return true;
    }
    SubscriptionAccount account;
    if (!context_.account(response.getAccountIndex(), account)) return true;
    if (Sptr<SipCommand> next = answerChallenge(*subscribe_, response, account)) {
      authenticationTried_ = true;
      send(next);
    }
    return true;
  }
  if (code < 300) {
    subscribe_->get<SipTo>()->setTag(response.read<SipTo>()->getTag());
    enter(state_ == Unsubscribing ? Unsubscribed : Subscribed);
  } else if (code == 408 || state_ == Unsubscribing) {
    enter(Unsubscribed);
  }
  return true;
}

bool CVXSipMessagesWaitingDialog::inDialog(const SipCommand& notify) const {
  return subscribe_ && notify.read<SipCallId>()->getCallIdData() == subscribe_->read<SipCallId>()->getCallIdData() &&
         notify.read<SipTo>()->getTag() == subscribe_->read<SipFrom>()->getTag();
}

bool CVXSipMessagesWaitingDialog::onNotify(SipCommand& notify) {
  if (notify.count<SipSubsNotifyEvent>() == 0 ||
      !Data::equalsNoCase(notify.read<SipSubsNotifyEvent>()->getValue().view(), kMessageSummaryEvent)) {
    return false;
  }
  // Many services send the summary without a subscription, but only the account's own server
  // may: a summary from anywhere else would show the user messages that do not exist.
  if (!inDialog(notify) && !context_.fromServiceHost(notify)) {
    Log(kLogChannel, LOG_WARNING, "Message summary from %s refused: no subscription of ours, and not our server",
        notify.getReceivedFromHost().text());
    return false;
  }
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in messages waiting dialog", "EvRcveNotify");
  Log(kLogChannel, LOG_INFO, "Processing notification.");
  context_.sendResponse(notify.getAccountIndex(), makeSptr<StatusMsg>(notify, 200));
  if (terminates(notify) && state_ == Subscribed) enter(Subscribing);
  Data body = notify.getBody();
  if (body.empty()) return true;
  SipMSummary summary(body);
  bool waiting = summary.isValid() && Data::equalsNoCase(summary.getMessagesWaiting().view(), "yes");
  for (const ClassRow& row : kClasses) {
    if (!waiting) {
      context_.notify().OnMessagesWaiting(row.type, 0, 0, 0, 0);
      continue;
    }
    const SipMessageCounts& counts = summary.getCounts(row.messageClass);
    context_.notify().OnMessagesWaiting(row.type, count(counts.urgentOld), count(counts.urgentNew),
                                        count(counts.oldCount), count(counts.newCount));
  }
  return true;
}

void CVXSipMessagesWaitingDialog::unsubscribe() {
  if ((state_ != Subscribing && state_ != Subscribed) || !subscribe_) return;
  Sptr<SipCommand> last = nextTransaction(*subscribe_);
  setExpires(*last, 0);
  authenticationTried_ = false;
  enter(Unsubscribing);
  send(last);
}

}  // namespace vx
