/*
 * Watches one contact's presence through the SUBSCRIBE kept in subscribe_, and reports changes to
 * the host under index_. setState only moves the state; report calls OnPresenceStateChanged only
 * when the presence value differs. onTimeOut and onResponse dispatch through the state table. One
 * timer under timerKey_ carries both the retry and the refresh.
 */
#include "ua/subscription/CVXSipPresenceDialog.hpp"

#include <functional>

#include "runtime/log/Log.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "ua/request/RequestBuilder.hpp"
#include "ua/subscription/PresenceDocument.hpp"
#include "ua/subscription/SubscriptionRequests.hpp"

namespace vx {

using namespace subscription;

// Idle and Unsubscribing ignore the timer. Unsubscribing's answer ends in Idle whatever its code.
const CVXSipPresenceDialog::Row CVXSipPresenceDialog::kStates[kStateCount] = {
    {"Idle", &CVXSipPresenceDialog::ignoreTimeOut, &CVXSipPresenceDialog::ignoreAnswer},
    {"Subscribing", &CVXSipPresenceDialog::resubscribe, &CVXSipPresenceDialog::subscriptionAnswer},
    {"Subscribed", &CVXSipPresenceDialog::resubscribe, &CVXSipPresenceDialog::subscriptionAnswer},
    {"Unsubscribing", &CVXSipPresenceDialog::ignoreTimeOut, &CVXSipPresenceDialog::unsubscriptionAnswer},
};

CVXSipPresenceDialog::CVXSipPresenceDialog(SubscriptionContext& context, std::int32_t index, std::uint32_t timerKey)
    : context_(context), index_(index), timerKey_(timerKey) {}

void CVXSipPresenceDialog::setState(StateId next) {
  if (next == state_) return;
  Log(kLogChannel, LOG_TRACE, "Presence dialog %d: %s -> %s", index_, kStates[state_].name, kStates[next].name);
  state_ = next;
}

void CVXSipPresenceDialog::report(tPresenceStates state) {
  if (state == presence_) return;
  presence_ = state;
  context_.notify().OnPresenceStateChanged(index_, state);
}

void CVXSipPresenceDialog::send(const Sptr<SipCommand>& request) {
  subscribe_.start(request);
  context_.sendRequest(request->getAccountIndex(), request);
}

void CVXSipPresenceDialog::retryLater() {
  setState(kSubscribing);
  context_.armTimer(timerKey_, static_cast<std::uint32_t>(context_.timings().retry.count()));
}

void CVXSipPresenceDialog::subscribe(int index, const SipUrl& target) {
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in presence dialog", "EvSubscribe");
  // UNDEFINED is reported even when no account is found, and the state then stays as it was.
  report(PRESENCESTATE_UNDEFINED);
  const SipAccount* account = context_.account(index);
  if (!account) return;
  setState(kSubscribing);
  send(newSubscribe(*account, target, kPresenceEvent, {"application/xpidf+xml", "application/pidf+xml"}));
}

bool CVXSipPresenceDialog::onResponse(StatusMsg& response) {
  if (!subscribe_ || !answers(*subscribe_.request(), response)) return false;
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in presence dialog", "EvRcveSubscribeStatus");
  if (response.getStatusCode() >= 200) std::invoke(kStates[state_].answer, this, response);
  return true;
}

void CVXSipPresenceDialog::subscriptionAnswer(StatusMsg& response) {
  const int code = response.getStatusCode();
  // The credentials of the account the SUBSCRIBE went out from.
  if (const SipAccount* account = context_.account(subscribe_.request()->getAccountIndex())) {
    // Every final answer is first offered to the challenge. answer gives a request only for a 401
    // or 407 this SUBSCRIBE has not yet answered, sent without the To tag; otherwise the code
    // decides below.
    if (Sptr<SipCommand> next = subscribe_.answer(response, *account, ChallengedRequest::ToTag::kDrop)) {
      // Sent directly rather than through send, so the spent allowance is kept.
      context_.sendRequest(next->getAccountIndex(), next);
      return;
    }
  }
  const Sptr<SipCommand>& subscribe = subscribe_.request();
  if (code < 300) {
    subscribe->get<SipTo>()->setTag(response.read<SipTo>()->getTag());
    std::optional<std::uint32_t> granted = expiresOf(response);
    // uint64 keeps seconds * 1000 from overflowing before the division. E.g. a grant of 3600 s
    // arms the refresh at 3600 * 1000 * 9 / 10 = 3240000 ms; a missing or zero Expires uses
    // kDefaultPresenceGrant.
    std::uint64_t seconds = granted && *granted != 0 ? *granted : kDefaultPresenceGrant;
    context_.armTimer(timerKey_, static_cast<std::uint32_t>(seconds * 1000 * 9 / 10));
    // The first acceptance turns UNDEFINED into OFFLINE until a NOTIFY tells more; a known
    // presence is kept.
    if (presence_ == PRESENCESTATE_UNDEFINED) report(PRESENCESTATE_OFFLINE);
    setState(kSubscribed);
    return;
  }
  // A failure drops the peer's tag, so the SUBSCRIBE that resubscribe sends when the retry fires
  // starts outside any dialog.
  subscribe->get<SipTo>()->removeParam("tag");
  retryLater();
}

void CVXSipPresenceDialog::onTimeOut() { std::invoke(kStates[state_].timeOut, this); }

void CVXSipPresenceDialog::resubscribe() {
  if (!subscribe_) return;
  Sptr<SipCommand> next = request::nextTransaction(*subscribe_.request());
  next->removeAll<SipExpires>();
  send(next);
}

bool CVXSipPresenceDialog::onNotify(SipCommand& notify) {
  const Sptr<SipCommand>& subscribe = subscribe_.request();
  if (!subscribe || notify.read<SipCallId>()->getCallIdData() != subscribe->read<SipCallId>()->getCallIdData() ||
      notify.read<SipTo>()->getTag() != subscribe->read<SipFrom>()->getTag()) {
    return false;
  }
  Data peerTag = subscribe->read<SipTo>()->getTag();
  Data fromTag = notify.read<SipFrom>()->getTag();
  // A NOTIFY can arrive before the 2xx. With no peer tag yet, its From tag becomes the dialog's;
  // once a tag is known, a NOTIFY from another tag is not taken.
  if (!peerTag.empty() && peerTag != fromTag) return false;
  if (peerTag.empty()) subscribe->get<SipTo>()->setTag(fromTag);
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in presence dialog", "EvRcveNotify");
  context_.sendResponse(notify.getAccountIndex(), makeSptr<StatusMsg>(notify, 200));
  Data reason;
  if (terminates(notify, &reason)) {
    report(PRESENCESTATE_OFFLINE);
    // The peer's tag goes, so a later retry starts a new dialog.
    subscribe->get<SipTo>()->removeParam("tag");
    if (Data::equalsNoCase(reason.view(), "rejected")) {
      // The contact refused to be watched: asking again would only annoy the server.
      Log(kLogChannel, LOG_INFO, "Presence subscription %d rejected", index_);
      setState(kIdle);
      context_.cancelTimer(timerKey_);
    } else if (active()) {
      // Only a watch going on is taken up again; one refused or being ended stays so.
      retryLater();
    }
    return true;
  }
  // Any other NOTIFY reports the presence its body gives; report ignores a value already reported.
  report(readPresenceDocument(notify.getBody()));
  return true;
}

void CVXSipPresenceDialog::unsubscribe() {
  context_.cancelTimer(timerKey_);
  // Any state but Subscribed has no accepted subscription to end. It only goes Idle, with the
  // timer already cancelled.
  if (state_ != kSubscribed) {
    setState(kIdle);
    return;
  }
  Sptr<SipCommand> last = request::nextTransaction(*subscribe_.request());
  setExpires(*last, 0);
  setState(kUnsubscribing);
  send(last);
}

}  // namespace vx
