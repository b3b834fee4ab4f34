/*
 * Serves one watcher's SUBSCRIBE to this side's presence: onSubscribe answers and stores it, and
 * every NOTIFY is built from the stored request. claims recognises a refresh of the same dialog by
 * Call-ID, the watcher's From tag and localTag_, which is made once per object. notifyState and
 * expire send NOTIFYs only until finished_ is set. notify_ holds the last NOTIFY, so responses can
 * be matched and one challenge answered per NOTIFY.
 */
#include "ua/subscription/CVXSipPresenceWatcherDialog.hpp"

#include <algorithm>

#include "runtime/log/Log.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipContentType.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipSubscriptionState.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/message/NotifyMsg.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "ua/request/RequestBuilder.hpp"
#include "ua/subscription/PresenceDocument.hpp"
#include "ua/subscription/SubscriptionRequests.hpp"

namespace vx {

using namespace subscription;

CVXSipPresenceWatcherDialog::CVXSipPresenceWatcherDialog(SubscriptionContext& context, std::uint32_t timerKey)
    : context_(context), timerKey_(timerKey), localTag_(makeSipTag()) {}

bool CVXSipPresenceWatcherDialog::claims(const SipCommand& subscribe) const {
  return subscribe_ &&
         subscribe.read<SipCallId>()->getCallIdData() == subscribe_->read<SipCallId>()->getCallIdData() &&
         subscribe.read<SipFrom>()->getTag() == subscribe_->read<SipFrom>()->getTag() &&
         subscribe.read<SipTo>()->getTag() == localTag_;
}

void CVXSipPresenceWatcherDialog::onSubscribe(const Sptr<SipCommand>& subscribe, tPresenceStates localState) {
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in presence watcher dialog", "EvRcveSubscribe");
  subscribe_ = subscribe;
  // Our tag goes on the stored SUBSCRIBE, so the 200 and every NOTIFY built from it carry it as
  // the dialog's local tag.
  subscribe_->get<SipTo>()->setTag(localTag_);
  // A request without Expires gets kWatcherDefaultExpires; anything above kWatcherMaxExpires is
  // cut to that.
  std::uint32_t expires = std::min(expiresOf(*subscribe).value_or(kWatcherDefaultExpires), kWatcherMaxExpires);
  auto response = makeSptr<StatusMsg>(*subscribe_, 200);
  setExpires(*response, expires);
  context_.sendResponse(subscribe->getAccountIndex(), response);
  if (expires == 0) {
    finished_ = true;
    context_.cancelTimer(timerKey_);
    sendNotify(PRESENCESTATE_OFFLINE, nullptr);  // the watcher ended it: no reason to give
    return;
  }
  // E.g. 600 s granted arms the timer at 600000 ms.
  context_.armTimer(timerKey_, expires * 1000);
  // An OFFLINE local state sends no first NOTIFY.
  if (localState != PRESENCESTATE_OFFLINE) notifyState(localState);
}

void CVXSipPresenceWatcherDialog::notifyState(tPresenceStates localState) {
  if (finished_) return;
  sendNotify(localState, nullptr);
}

void CVXSipPresenceWatcherDialog::expire(const char* reason) {
  if (finished_) return;
  finished_ = true;
  context_.cancelTimer(timerKey_);
  sendNotify(PRESENCESTATE_OFFLINE, reason);
}

void CVXSipPresenceWatcherDialog::sendNotify(tPresenceStates localState, const char* terminatedReason) {
  int index = subscribe_->getAccountIndex();
  const SipAccount* account = context_.account(index);
  if (!account) return;
  auto notify = makeSptr<NotifyMsg>(*subscribe_, SipSubsNotifyEvent(std::string_view(kPresenceEvent)));
  notify->setAccountIndex(static_cast<std::uint16_t>(index));
  // NOTIFYs number on from the last one sent or answered. A first NOTIFY at CSeq 1 that is
  // challenged and answered at 2 is followed by 3.
  if (notify_) notify->get<SipCSeq>()->setCSeq(Data(notify_.request()->read<SipCSeq>()->getCSeq().toInt() + 1));
  else notify->get<SipCSeq>()->setCSeq(Data(1));
  request::setLocalVia(*notify, *account);
  auto state = makeSptr<SipSubscriptionState>();
  // OFFLINE or a reason makes this NOTIFY end the subscription with Expires 0, and no body is set
  // here. Otherwise it is active and carries the presence document for the account's URL.
  if (localState == PRESENCESTATE_OFFLINE || terminatedReason) {
    state->setState("terminated");
    if (terminatedReason) state->setParam("reason", terminatedReason);
    setExpires(*notify, 0);
  } else {
    state->setState("active");
    notify->removeAll<SipContentType>();
    notify->add(makeSptr<SipContentType>(Data("application"), Data("xpidf+xml")));
    notify->setBody(buildPresenceDocument(localState, account->url->encode()));
  }
  notify->add(state);
  // start restarts the challenge allowance for each new NOTIFY.
  notify_.start(notify);
  context_.sendRequest(index, notify);
}

bool CVXSipPresenceWatcherDialog::onResponse(StatusMsg& response) {
  if (!notify_ || !answers(*notify_.request(), response)) return false;
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in presence watcher dialog", "EvRcveNotifyStatus");
  const int code = response.getStatusCode();
  if (code < 200) return true;
  // A second challenge to the same NOTIFY falls through and is taken with no action, as is any
  // final answer other than 481 or 408.
  if ((code == 401 || code == 407) && !notify_.challengeAnswered()) {
    // The To tag is the watcher's and stays.
    const SipAccount* account = context_.account(response.getAccountIndex());
    if (Sptr<SipCommand> next = account ? notify_.answer(response, *account, ChallengedRequest::ToTag::kKeep) : nullptr) {
      context_.sendRequest(next->getAccountIndex(), next);
    }
    return true;
  }
  if (code == 481 || code == 408) {
    // The watcher no longer knows the subscription, or is gone.
    finished_ = true;
    context_.cancelTimer(timerKey_);
  }
  return true;
}

}  // namespace vx
