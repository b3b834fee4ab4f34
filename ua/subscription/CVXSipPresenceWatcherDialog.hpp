#pragma once
// CVXSipPresenceWatcherDialog: one contact watching this side's presence. It answers the
// watcher's SUBSCRIBEs, sends a NOTIFY with the local state on each change, and ends when the
// watcher unsubscribes or its subscription runs out.
#include <cstdint>

#include "engineapi/Enums.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "ua/request/ChallengedRequest.hpp"
#include "ua/subscription/SubscriptionContext.hpp"

namespace vx {

class CVXSipPresenceWatcherDialog {
 public:
  CVXSipPresenceWatcherDialog(SubscriptionContext& context, std::uint32_t timerKey);

  // True when the SUBSCRIBE belongs to this watcher: same Call-ID, the watcher's tag and ours.
  bool claims(const SipCommand& subscribe) const;
  // Answers a SUBSCRIBE (the first or a refresh) and notifies the local state.
  void onSubscribe(const Sptr<SipCommand>& subscribe, tPresenceStates localState);
  // True when the response answers this watcher's NOTIFY.
  bool onResponse(StatusMsg& response);
  // Sends the local state.
  void notifyState(tPresenceStates localState);
  // The subscription ran out (or the user agent stops): a final NOTIFY, and the watcher ends.
  void expire(const char* reason);

  std::uint32_t timerKey() const { return timerKey_; }
  bool finished() const { return finished_; }

 private:
  void sendNotify(tPresenceStates localState, const char* terminatedReason);

  SubscriptionContext& context_;
  const std::uint32_t timerKey_;
  Sptr<SipCommand> subscribe_;  // the last SUBSCRIBE received, with our tag in its To
  ChallengedRequest notify_;    // the last NOTIFY sent: numbers the next one
  Data localTag_;
  bool finished_ = false;       // the watcher unsubscribed, was dropped or expired
};

}  // namespace vx
