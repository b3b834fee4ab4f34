/*
 * Routes the user agent's subscription traffic and instant messages to the dialog that owns them:
 * one message-waiting dialog, presence dialogs kept by index, watcher dialogs in a vector, and
 * outgoing MESSAGEs kept by Call-ID. Each incoming request or response is offered to the
 * candidates in a fixed order, and the first that claims it ends the search; an unclaimed one
 * returns false to the caller. Timers are matched by the key each dialog got from newTimerKey,
 * with kMessagesWaitingTimer reserved for message waiting. Finished watchers are pruned right
 * after any call that could finish them.
 */
#include "ua/subscription/CVXSipSubscriptions.hpp"

#include <algorithm>

#include "engineapi/LocaleText.hpp"
#include "runtime/log/Log.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipContentType.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/message/MessageMsg.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "ua/request/RequestBuilder.hpp"
#include "ua/subscription/MessageText.hpp"
#include "ua/subscription/SubscriptionRequests.hpp"

namespace vx {

using namespace subscription;

// The message-waiting dialog takes the fixed key 0, and nextTimerKey_ starts at 1, so no dialog
// key can collide with it.
CVXSipSubscriptions::CVXSipSubscriptions(SubscriptionContext& context)
    : context_(context), messagesWaiting_(context, kMessagesWaitingTimer) {}

std::uint32_t CVXSipSubscriptions::newTimerKey() {
  // Keys of live dialogs are never reused: the counter would need 2^32 dialogs to wrap.
  return nextTimerKey_++;
}

void CVXSipSubscriptions::startMessagesWaiting(const Data& messagesWaitingUri, const Data& accountUri) {
  // A missing URI means no message-waiting subscription and no error.
  if (messagesWaitingUri.empty() || accountUri.empty()) return;
  if (!messagesWaiting_.subscribe(messagesWaitingUri, accountUri)) {
    context_.notify().SetError(ERROR_INVALIDNUMBER, LocaleString(kTextInvalidNumber).c_str());
  }
}

// --- Presence of contacts ---

bool CVXSipSubscriptions::monitor(std::int32_t index, const Data& address) {
  // Monitoring an index replaces any earlier dialog, which is unsubscribed first, so an empty
  // address simply stops monitoring and returns true.
  if (auto found = presence_.find(index); found != presence_.end()) {
    found->second->unsubscribe();
    presence_.erase(found);
  }
  if (address.empty()) return true;
  std::optional<Target> target = targetOf(address, context_);
  if (!target) {
    context_.notify().SetError(ERROR_INVALIDNUMBER, LocaleString(kTextInvalidNumber).c_str());
    return false;
  }
  // Each new dialog gets a fresh key, so a timer still armed under a replaced dialog's key later
  // matches nothing in onTimeOut.
  auto dialog = std::make_unique<CVXSipPresenceDialog>(context_, index, newTimerKey());
  dialog->subscribe(target->account, *target->url);
  presence_[index] = std::move(dialog);
  return true;
}

bool CVXSipSubscriptions::presenceState(std::int32_t index, tPresenceStates* state) {
  auto found = presence_.find(index);
  // An index that was never monitored, or was cleared with an empty address, reports
  // ERROR_INVALIDLINENO.
  if (found == presence_.end()) {
    context_.notify().SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidLine).c_str());
    return false;
  }
  *state = found->second->state();
  return true;
}

bool CVXSipSubscriptions::presenceActive(std::int32_t index) const {
  auto found = presence_.find(index);
  return found != presence_.end() && found->second->active();
}

// --- Watchers ---

bool CVXSipSubscriptions::setLocalState(tPresenceStates state) {
  // The current state is accepted before the range check, and no NOTIFY is sent for it.
  if (state == localState_) return true;
  if (state <= PRESENCESTATE_UNDEFINED || state > PRESENCESTATE_OUTTOLUNCH) {
    context_.notify().SetError(ERROR_INVALIDVALUE, LocaleString(kTextInvalidValue).c_str());
    return false;
  }
  localState_ = state;
  // Every watcher is notified of the change.
  for (auto& watcher : watchers_) watcher->notifyState(state);
  return true;
}

void CVXSipSubscriptions::dropFinishedWatchers() {
  std::erase_if(watchers_, [](const auto& watcher) { return watcher->finished(); });
}

bool CVXSipSubscriptions::onSubscribe(const Sptr<SipCommand>& subscribe) {
  // A known watcher recognises its refresh or unsubscribe by Call-ID and both tags; if that
  // finished it, the pruning removes it at once.
  for (auto& watcher : watchers_) {
    if (!watcher->claims(*subscribe)) continue;
    watcher->onSubscribe(subscribe, localState_);
    dropFinishedWatchers();
    return true;
  }
  // A SUBSCRIBE with a To tag belongs to a dialog that no watcher holds, so it is left to the
  // caller.
  if (!subscribe->read<SipTo>()->getTag().empty()) return false;
  // A missing Event header or any event other than presence, compared without case, is answered
  // 489.
  bool presence = subscribe->count<SipSubsNotifyEvent>() > 0 &&
                  Data::equalsNoCase(subscribe->read<SipSubsNotifyEvent>()->getValue().view(), kPresenceEvent);
  if (!presence) {
    context_.sendResponse(subscribe->getAccountIndex(), makeSptr<StatusMsg>(*subscribe, 489));
    return true;
  }
  // Pruning before counting keeps finished watchers from taking slots against kMaxWatchers.
  dropFinishedWatchers();
  // At 64 watchers the new SUBSCRIBE gets 503 with Retry-After 60.
  if (watchers_.size() >= kMaxWatchers) {
    Log(kLogChannel, LOG_WARNING, "%zu presence watchers already: a new one is refused", watchers_.size());
    auto response = makeSptr<StatusMsg>(*subscribe, 503);
    response->add(makeSptr<SipRetryAfter>(Data(std::to_string(kWatcherRetryAfterSeconds))));
    context_.sendResponse(subscribe->getAccountIndex(), response);
    return true;
  }
  auto watcher = std::make_unique<CVXSipPresenceWatcherDialog>(context_, newTimerKey());
  watcher->onSubscribe(subscribe, localState_);
  // A watcher that its first SUBSCRIBE already finished is not kept.
  if (!watcher->finished()) watchers_.push_back(std::move(watcher));
  return true;
}

bool CVXSipSubscriptions::onNotifyStatus(StatusMsg& response) {
  for (auto& watcher : watchers_) {
    // The response goes to the watcher whose NOTIFY it answers, and may finish that watcher.
    if (!watcher->onResponse(response)) continue;
    dropFinishedWatchers();
    return true;
  }
  return false;
}

// --- Notifications and responses to SUBSCRIBE ---

bool CVXSipSubscriptions::onNotify(SipCommand& notify) {
  // The message-waiting dialog is tried first, then the presence dialogs in ascending index order.
  if (messagesWaiting_.onNotify(notify)) return true;
  for (auto& [index, dialog] : presence_) {
    if (dialog->onNotify(notify)) return true;
  }
  return false;
}

bool CVXSipSubscriptions::onSubscribeStatus(StatusMsg& response) {
  if (messagesWaiting_.onResponse(response)) return true;
  for (auto& [index, dialog] : presence_) {
    if (dialog->onResponse(response)) return true;
  }
  return false;
}

void CVXSipSubscriptions::onTimeOut(std::uint32_t key) {
  // Key 0 is message waiting; other keys are searched among presence dialogs, then watchers, and
  // an unmatched key is ignored.
  if (key == kMessagesWaitingTimer) {
    messagesWaiting_.onTimeOut();
    return;
  }
  for (auto& [index, dialog] : presence_) {
    if (dialog->timerKey() == key) {
      dialog->onTimeOut();
      return;
    }
  }
  for (auto& watcher : watchers_) {
    if (watcher->timerKey() == key) {
      Log(kLogChannel, LOG_INFO, "A presence watcher's subscription ran out");
      // A watcher whose subscription ran out gets a final NOTIFY with reason timeout before being
      // pruned.
      watcher->expire("timeout");
      dropFinishedWatchers();
      return;
    }
  }
}

// --- Instant messages ---

bool CVXSipSubscriptions::sendMessage(const Data& address, const Data& text) {
  if (address.empty() || text.empty()) {
    context_.notify().SetError(ERROR_INVALIDVALUE, LocaleString(kTextNoAddressOrText).c_str());
    return false;
  }
  std::optional<Target> target = targetOf(address, context_);
  // An address that targetOf rejects and an account the context does not know both end as
  // ERROR_INVALIDNUMBER.
  const SipAccount* account = target ? context_.account(target->account) : nullptr;
  if (!account) {
    context_.notify().SetError(ERROR_INVALIDNUMBER, LocaleString(kTextInvalidNumber).c_str());
    return false;
  }
  auto message = makeSptr<MessageMsg>(target->url);
  // targetOf only yields account 0 or 1, so the narrowing keeps the value.
  message->setAccountIndex(static_cast<std::uint16_t>(target->account));
  auto from = makeSptr<SipFrom>();
  from->setUrl(makeSptr<SipUrl>(*account->url));
  from->setTag(makeSipTag());
  message->removeAll<SipFrom>();  // a new request to a URL has no From yet
  message->add(from);
  request::setLocalVia(*message, *account);
  // The body is declared UTF-8, matching what messageToWire produces.
  auto type = makeSptr<SipContentType>(Data("text"), Data("plain"));
  type->setParam("charset", "UTF-8");
  message->removeAll<SipContentType>();
  message->add(type);
  message->setBody(messageToWire(text));
  request::addUserAgent(*message, *account);
  // The Call-ID is read from the built message and keys its pending entry.
  Data callId = message->read<SipCallId>()->getCallIdData();
  // At 64 pending MESSAGEs the oldest is forgotten, so its late answer finds no entry and
  // onMessageStatus returns false.
  if (pending_.size() >= kMaxPendingMessages) {
    pending_.erase(pendingOrder_.front());
    pendingOrder_.pop_front();
  }
  pending_[callId].start(message);
  pendingOrder_.push_back(callId);
  context_.sendRequest(target->account, message);
  return true;
}

bool CVXSipSubscriptions::onMessageStatus(StatusMsg& response) {
  auto found = pending_.find(response.read<SipCallId>()->getCallIdData());
  // The Call-ID finds the entry; answers then demands the From tag and CSeq of the request
  // currently outstanding.
  if (found == pending_.end() || !answers(*found->second.request(), response)) return false;
  const int code = response.getStatusCode();
  // A provisional answer is consumed and the entry stays pending.
  if (code < 200) return true;
  ChallengedRequest& pending = found->second;
  if (const SipAccount* account = context_.account(pending.request()->getAccountIndex())) {
    // When answer yields a next request it is sent and the entry stays, so later responses are
    // matched against that request.
    if (Sptr<SipCommand> next = pending.answer(response, *account, ChallengedRequest::ToTag::kDrop)) {
      context_.sendRequest(next->getAccountIndex(), next);
      return true;
    }
  }
  // A final answer with no next request ends the entry in both containers; only codes of 300 and
  // above are logged.
  if (code >= 300) Log(kLogChannel, LOG_WARNING, "A MESSAGE was refused (%d)", code);
  std::erase(pendingOrder_, found->first);
  pending_.erase(found);
  return true;
}

void CVXSipSubscriptions::onMessage(SipCommand& message) {
  // The 200 goes out before any body check, so empty and non-text messages are accepted too.
  context_.sendResponse(message.getAccountIndex(), makeSptr<StatusMsg>(message, 200));
  Data body = message.getBody();
  if (body.empty()) return;
  Data charset;
  // Without Content-Type the body counts as text with an empty charset, which MessageText treats
  // as UTF-8.
  if (message.count<SipContentType>() > 0) {
    Sptr<const SipContentType> type = message.read<SipContentType>();
    // A non-text type is dropped silently after the 200.
    if (!Data::equalsNoCase(type->getType().view(), "text")) return;
    charset = type->getParam("charset");
  }
  const Sptr<BaseUrl>& from = message.read<SipFrom>()->getUrl();
  // A From without URL gives the host an empty sender.
  Data fromText = from ? from->encode() : Data();
  context_.notify().OnMessage(fromText.text(), messageFromWire(body, charset).text());
}

// --- Shutdown ---

void CVXSipSubscriptions::shutdown() {
  // Presence dialogs are unsubscribed but stay in presence_; watchers get a final NOTIFY with
  // reason deactivated and are cleared; pending MESSAGEs are forgotten unanswered.
  messagesWaiting_.unsubscribe();
  for (auto& [index, dialog] : presence_) dialog->unsubscribe();
  for (auto& watcher : watchers_) watcher->expire("deactivated");
  watchers_.clear();
  pending_.clear();
  pendingOrder_.clear();
}

}  // namespace vx
