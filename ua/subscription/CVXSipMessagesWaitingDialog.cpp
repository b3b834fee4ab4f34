/*
 * Subscribes to a voicemail URI's message summary, keeps the subscription alive and turns each
 * summary into host calls. enter runs each state's exit and entry actions, which arm and cancel
 * the one timer under timerKey_; onTimeOut and onResponse dispatch through the same table.
 * subscribe_ holds the current SUBSCRIBE: responses are matched against it, refreshes and the
 * unsubscription are its next transactions, and its Call-ID and From tag identify the dialog's
 * NOTIFYs.
 */
#include "ua/subscription/CVXSipMessagesWaitingDialog.hpp"

#include <functional>

#include "engineapi/Enums.hpp"
#include "runtime/log/Log.hpp"
#include "sip/body/SipMSummary.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "ua/request/RequestBuilder.hpp"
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

bool isChallenge(int code) { return code == 401 || code == 407; }

}  // namespace

// Only Subscribing and Subscribed hold a timer: their entry arms it and their exit cancels it, so
// leaving either state stops its retry or refresh. A final answer arriving while Unsubscribed is
// dropped.
const CVXSipMessagesWaitingDialog::Row CVXSipMessagesWaitingDialog::kStates[kStateCount] = {
    {"Unsubscribed", &CVXSipMessagesWaitingDialog::nothing, &CVXSipMessagesWaitingDialog::nothing,
     &CVXSipMessagesWaitingDialog::nothing, &CVXSipMessagesWaitingDialog::ignoreAnswer},
    {"Subscribing", &CVXSipMessagesWaitingDialog::armRetry, &CVXSipMessagesWaitingDialog::cancelTimer,
     &CVXSipMessagesWaitingDialog::retry, &CVXSipMessagesWaitingDialog::subscriptionAnswer},
    {"Subscribed", &CVXSipMessagesWaitingDialog::armRefresh, &CVXSipMessagesWaitingDialog::cancelTimer,
     &CVXSipMessagesWaitingDialog::refresh, &CVXSipMessagesWaitingDialog::subscriptionAnswer},
    {"Unsubscribing", &CVXSipMessagesWaitingDialog::nothing, &CVXSipMessagesWaitingDialog::nothing,
     &CVXSipMessagesWaitingDialog::nothing, &CVXSipMessagesWaitingDialog::unsubscriptionAnswer},
};

CVXSipMessagesWaitingDialog::CVXSipMessagesWaitingDialog(SubscriptionContext& context, std::uint32_t timerKey)
    : context_(context), timerKey_(timerKey) {}

const char* CVXSipMessagesWaitingDialog::stateName(State state) { return kStates[state].name; }

void CVXSipMessagesWaitingDialog::enter(State state) {
  // Re-entering the current state does nothing, so no timer is re-armed here; retry and refresh
  // re-arm it themselves.
  if (state == state_) return;
  Log(kLogChannel, LOG_INFO, "Exiting state %s", kStates[state_].name);
  std::invoke(kStates[state_].exit, this);
  state_ = state;
  Log(kLogChannel, LOG_INFO, "Entering state %s", kStates[state_].name);
  std::invoke(kStates[state_].entry, this);
}

void CVXSipMessagesWaitingDialog::armRetry() {
  context_.armTimer(timerKey_, static_cast<std::uint32_t>(context_.timings().retry.count()));
}

void CVXSipMessagesWaitingDialog::armRefresh() {
  context_.armTimer(timerKey_, static_cast<std::uint32_t>(context_.timings().messagesWaitingRefresh.count()));
}

void CVXSipMessagesWaitingDialog::cancelTimer() { context_.cancelTimer(timerKey_); }

void CVXSipMessagesWaitingDialog::send(const Sptr<SipCommand>& request) {
  subscribe_.start(request);
  context_.sendRequest(request->getAccountIndex(), request);
}

void CVXSipMessagesWaitingDialog::sendNew() {
  // The SUBSCRIBE uses account 0's settings with its address of record replaced by the account URI
  // given to subscribe. Without account 0 nothing is sent.
  const SipAccount* found = context_.account(0);
  if (!found) return;
  SipAccount account = *found;
  account.url = account_;
  Sptr<SipCommand> request =
      newSubscribe(account, *target_, kMessageSummaryEvent, {"application/simple-message-summary"});
  setExpires(*request, kMessagesWaitingExpires);
  send(request);
}

bool CVXSipMessagesWaitingDialog::subscribe(const Data& messagesWaitingUri, const Data& accountUri) {
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in messages waiting dialog", "EvMSummarySubscribe");
  if (state_ != Unsubscribed || messagesWaitingUri.empty() || accountUri.empty()) {
    Log(kLogChannel, LOG_WARNING, "Ignoring event: %s.", "EvMSummarySubscribe");
    return false;
  }
  Log(kLogChannel, LOG_INFO, "Processing subscription.");
  // A URI that does not parse refuses the subscription, and the state stays Unsubscribed.
  try {
    target_ = makeSptr<SipUrl>(messagesWaitingUri);
    account_ = makeSptr<SipUrl>(accountUri);
  } catch (const SipUrlParserException&) {
    return false;
  }
  // The SUBSCRIBE goes out before the state changes, and entering Subscribing arms the retry
  // timer. A request that gets no accepting answer is therefore sent anew after the retry delay.
  sendNew();
  enter(Subscribing);
  return true;
}

void CVXSipMessagesWaitingDialog::onTimeOut() { std::invoke(kStates[state_].timeOut, this); }

void CVXSipMessagesWaitingDialog::retry() {
  sendNew();
  armRetry();
}

void CVXSipMessagesWaitingDialog::refresh() {
  if (!subscribe_) return;
  // A refresh keeps the dialog; send restarts its challenge allowance.
  send(request::nextTransaction(*subscribe_.request()));
  armRefresh();
}

bool CVXSipMessagesWaitingDialog::onResponse(StatusMsg& response) {
  if (!subscribe_ || !answers(*subscribe_.request(), response)) return false;
  if (response.getStatusCode() < 200) return true;
  Log(kLogChannel, LOG_INFO, "Processing subscription status.");
  std::invoke(kStates[state_].answer, this, response);
  return true;
}

bool CVXSipMessagesWaitingDialog::answerChallenge(StatusMsg& response) {
  // One answer per SUBSCRIBE: a refused password must not make a loop with the server.
  if (subscribe_.challengeAnswered()) {
    Log(kLogChannel, LOG_WARNING, "Messages waiting subscription refused after authentication (%d)",
        response.getStatusCode());
    return false;
  }
  const SipAccount* account = context_.account(response.getAccountIndex());
  // The credentials are those of the account the response arrived on, and the retry goes out
  // without a To tag.
  Sptr<SipCommand> next = account ? subscribe_.answer(response, *account, ChallengedRequest::ToTag::kDrop) : nullptr;
  if (!next) return false;
  // Sent directly rather than through send: answer already made it current, and start would give
  // back the spent allowance.
  context_.sendRequest(next->getAccountIndex(), next);
  return true;
}

void CVXSipMessagesWaitingDialog::subscriptionAnswer(StatusMsg& response) {
  const int code = response.getStatusCode();
  if (isChallenge(code)) {
    answerChallenge(response);
  } else if (code < 300) {
    // The server's To tag is stored on the SUBSCRIBE, so refreshes and the unsubscription go out
    // inside the dialog.
    subscribe_.request()->get<SipTo>()->setTag(response.read<SipTo>()->getTag());
    enter(Subscribed);
  } else if (code == 408) {
    enter(Unsubscribed);
  }
}

void CVXSipMessagesWaitingDialog::unsubscriptionAnswer(StatusMsg& response) {
  const int code = response.getStatusCode();
  // An answered challenge keeps the state until the next answer. Any other final answer, even a
  // failure, ends in Unsubscribed.
  if (isChallenge(code) && answerChallenge(response)) return;
  if (code < 300) subscribe_.request()->get<SipTo>()->setTag(response.read<SipTo>()->getTag());
  enter(Unsubscribed);
}

bool CVXSipMessagesWaitingDialog::inDialog(const SipCommand& notify) const {
  const Sptr<SipCommand>& subscribe = subscribe_.request();
  // A NOTIFY carries our From tag as its To tag.
  return subscribe && notify.read<SipCallId>()->getCallIdData() == subscribe->read<SipCallId>()->getCallIdData() &&
         notify.read<SipTo>()->getTag() == subscribe->read<SipFrom>()->getTag();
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
  // The 200 goes out before the body is read, so a summary that fails to parse is still
  // acknowledged.
  context_.sendResponse(notify.getAccountIndex(), makeSptr<StatusMsg>(notify, 200));
  // An ending seen while Subscribed moves back to Subscribing. The exit cancels the refresh and
  // the entry arms the retry, so a new SUBSCRIBE follows after the retry delay.
  if (terminates(notify) && state_ == Subscribed) enter(Subscribing);
  Data body = notify.getBody();
  if (body.empty()) return true;
  SipMSummary summary(body);
  // An invalid summary, or one whose Messages-Waiting is not yes, reports zero for all five
  // classes.
  bool waiting = summary.isValid() && Data::equalsNoCase(summary.getMessagesWaiting().view(), "yes");
  for (const ClassRow& row : kClasses) {
    if (!waiting) {
      context_.notify().OnMessagesWaiting(row.type, 0, 0, 0, 0);
      continue;
    }
    const SipMessageCounts& counts = summary.getCounts(row.messageClass);
    // E.g. a voice line with new 2, old 8 and no urgent counts gives
    // OnMessagesWaiting(MESSAGESWAITING_VOICE, 0, 0, 8, 2); empty counts read as 0 through count.
    context_.notify().OnMessagesWaiting(row.type, count(counts.urgentOld), count(counts.urgentNew),
                                        count(counts.oldCount), count(counts.newCount));
  }
  return true;
}

void CVXSipMessagesWaitingDialog::unsubscribe() {
  if ((state_ != Subscribing && state_ != Subscribed) || !subscribe_) return;
  Sptr<SipCommand> last = request::nextTransaction(*subscribe_.request());
  setExpires(*last, 0);
  // The state changes before the request goes out. Leaving Subscribing or Subscribed cancels its
  // timer, so no retry or refresh follows the unsubscription.
  enter(Unsubscribing);
  send(last);
}

}  // namespace vx
