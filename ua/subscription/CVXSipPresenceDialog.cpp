#include "ua/subscription/CVXSipPresenceDialog.hpp"

#include "runtime/log/Log.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "ua/subscription/PresenceDocument.hpp"
#include "ua/subscription/SubscriptionRequests.hpp"

namespace vx {

using namespace subscription;

CVXSipPresenceDialog::CVXSipPresenceDialog(SubscriptionContext& context, std::int32_t index, std::uint32_t timerKey)
    : context_(context), index_(index), timerKey_(timerKey) {}

void CVXSipPresenceDialog::report(tPresenceStates state) {
  if (state == state_) return;
  state_ = state;
  context_.notify().OnPresenceStateChanged(index_, state);
}

void CVXSipPresenceDialog::send(const Sptr<SipCommand>& request) {
  subscribe_ = request;
  context_.sendRequest(request->getAccountIndex(), request);
}

void CVXSipPresenceDialog::retryLater() {
  active_ = true;
  context_.armTimer(timerKey_, static_cast<std::uint32_t>(context_.settings().timings.retry.count()));
}

void CVXSipPresenceDialog::subscribe(int index, const SipUrl& target) {
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in presence dialog", "EvSubscribe");
  report(PRESENCESTATE_UNDEFINED);
  SubscriptionAccount account;
  if (!context_.account(index, account)) return;
  authenticationTried_ = false;
  active_ = true;
  send(newSubscribe(index, account, context_.settings(), target, kPresenceEvent,
                    {"application/xpidf+xml", "application/pidf+xml"}));
}

bool CVXSipPresenceDialog::onResponse(StatusMsg& response) {
  if (!subscribe_ || !answers(*subscribe_, response)) return false;
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in presence dialog", "EvRcveSubscribeStatus");
  const int code = response.getStatusCode();
  if (code < 200) return true;
  if (unsubscribing_) {
    unsubscribing_ = false;
    return true;
  }
  if ((code == 401 || code == 407) && !authenticationTried_) {
    // The credentials of the account the SUBSCRIBE went out from.
    SubscriptionAccount account;
    if (context_.account(subscribe_->getAccountIndex(), account)) {
      if (Sptr<SipCommand> next = answerChallenge(*subscribe_, response, account)) {
        authenticationTried_ = true;
        send(next);
        return true;
      }
    }
  }
  if (code < 300) {
    subscribe_->get<SipTo>()->setTag(response.read<SipTo>()->getTag());
    std::optional<std::uint32_t> granted = expiresOf(response);
    std::uint64_t seconds = granted && *granted != 0 ? *granted : kDefaultPresenceGrant;
    active_ = true;
    context_.armTimer(timerKey_, static_cast<std::uint32_t>(seconds * 1000 * 9 / 10));
    if (state_ == PRESENCESTATE_UNDEFINED) report(PRESENCESTATE_OFFLINE);
    subscribed_ = true;
    return true;
  }
  subscribe_->get<SipTo>()->removeParam("tag");
  subscribed_ = false;
  retryLater();
  return true;
}

void CVXSipPresenceDialog::onTimeOut() {
  if (!subscribe_ || unsubscribing_) return;
  authenticationTried_ = false;
  Sptr<SipCommand> next = nextTransaction(*subscribe_);
  next->removeAll<SipExpires>();
  send(next);
}

bool CVXSipPresenceDialog::onNotify(SipCommand& notify) {
  if (!subscribe_ ||
      notify.read<SipCallId>()->getCallIdData() != subscribe_->read<SipCallId>()->getCallIdData() ||
      notify.read<SipTo>()->getTag() != subscribe_->read<SipFrom>()->getTag()) {
    return false;
  }
  Data peerTag = subscribe_->read<SipTo>()->getTag();
  Data fromTag = notify.read<SipFrom>()->getTag();
  if (!peerTag.empty() && peerTag != fromTag) return false;
  if (peerTag.empty()) subscribe_->get<SipTo>()->setTag(fromTag);
  Log(kLogChannel, LOG_TRACE, "Processing event: %s in presence dialog", "EvRcveNotify");
  context_.sendResponse(notify.getAccountIndex(), makeSptr<StatusMsg>(notify, 200));
  Data reason;
  if (terminates(notify, &reason)) {
    report(PRESENCESTATE_OFFLINE);
    subscribed_ = false;
    subscribe_->get<SipTo>()->removeParam("tag");
    if (Data::equalsNoCase(reason.view(), "rejected")) {
      // The contact refused to be watched: asking again would only annoy the server.
      Log(kLogChannel, LOG_INFO, "Presence subscription %d rejected", index_);
      active_ = false;
      context_.cancelTimer(timerKey_);
    } else {
      retryLater();
    }
    return true;
  }
  report(readPresenceDocument(notify.getBody()));
  return true;
}

void CVXSipPresenceDialog::unsubscribe() {
  context_.cancelTimer(timerKey_);
  active_ = false;
  if (!subscribed_ || !subscribe_) return;
  Sptr<SipCommand> last = nextTransaction(*subscribe_);
  setExpires(*last, 0);
  unsubscribing_ = true;
  subscribed_ = false;
  send(last);
}

}  // namespace vx
