#pragma once
// CVXSipSubscriptions: the user agent's subscriptions and instant messages together: the
// message-waiting dialog, the presence dialogs by index, the watchers and the MESSAGEs still
// waiting for their answer (by Call-ID). Every member runs under the user agent lock.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "engineapi/Enums.hpp"
#include "ua/request/ChallengedRequest.hpp"
#include "ua/subscription/CVXSipMessagesWaitingDialog.hpp"
#include "ua/subscription/CVXSipPresenceDialog.hpp"
#include "ua/subscription/CVXSipPresenceWatcherDialog.hpp"
#include "ua/subscription/SubscriptionContext.hpp"

namespace vx {

class CVXSipSubscriptions {
 public:
  explicit CVXSipSubscriptions(SubscriptionContext& context);

  // At initialization: subscribes to the message summary when both URIs are set.
  void startMessagesWaiting(const Data& messagesWaitingUri, const Data& accountUri);

  // Commands; false after SetError.
  bool monitor(std::int32_t index, const Data& address);
  bool presenceState(std::int32_t index, tPresenceStates* state);
  bool setLocalState(tPresenceStates state);
  tPresenceStates localState() const { return localState_; }
  bool sendMessage(const Data& address, const Data& text);

  // Received messages; each returns true when it handled the message.
  bool onNotify(SipCommand& notify);
  bool onSubscribe(const Sptr<SipCommand>& subscribe);
  bool onSubscribeStatus(StatusMsg& response);
  bool onNotifyStatus(StatusMsg& response);
  void onMessage(SipCommand& message);
  bool onMessageStatus(StatusMsg& response);
  // A timer this object armed fired.
  void onTimeOut(std::uint32_t key);

  // Ends every subscription and watcher without waiting for answers.
  void shutdown();

  // For tests and tools.
  CVXSipMessagesWaitingDialog::State messagesWaitingState() const { return messagesWaiting_.state(); }
  // True while the presence dialog of the index will subscribe again or refresh.
  bool presenceActive(std::int32_t index) const;
  std::size_t watcherCount() const { return watchers_.size(); }
  std::size_t pendingMessageCount() const { return pending_.size(); }

  static constexpr std::uint32_t kMessagesWaitingTimer = 0;

 private:
  std::uint32_t newTimerKey();
  void dropFinishedWatchers();

  SubscriptionContext& context_;
  CVXSipMessagesWaitingDialog messagesWaiting_;
  std::map<std::int32_t, std::unique_ptr<CVXSipPresenceDialog>> presence_;
  std::vector<std::unique_ptr<CVXSipPresenceWatcherDialog>> watchers_;
  std::map<Data, ChallengedRequest> pending_;  // by Call-ID
  std::deque<Data> pendingOrder_;           // oldest first, to bound pending_
  tPresenceStates localState_ = PRESENCESTATE_ONLINE;
  std::uint32_t nextTimerKey_ = kMessagesWaitingTimer + 1;
};

}  // namespace vx
