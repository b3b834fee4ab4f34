/*
 * Turns a call event number into the name the trace logs print for it, using a table kept in the
 * enum's order.
 */
#include "ua/agent/CallEvent.hpp"

namespace vx {
namespace {

// Indexed by CallEventId and sized by kCallEventCount, so each new event needs its name here at
// the same position it has in the enum.
constexpr const char* kNames[kCallEventCount] = {
    "EvCall", "EvDial", "EvAnswer", "EvDrop", "EvConference", "EvRing", "EvTransfer", "EvInfo", "EvTransferTo",
    "EvTransferFrom", "EvRefer", "EvUpdateCall", "EvSubscribe", "EvMSummarySubscribe", "EvRcveInvite", "EvRcveAck",
    "EvRcveBye", "EvRcveCancel", "EvRcveOptions", "EvRcveRefer", "EvAddToConference", "EvRemoveFromConference",
    "EvRcveNotify", "EvRcveInfo", "EvRcveMessage", "EvRcveSubscribe", "EvRcveInviteStatus", "EvRcveCancelStatus",
    "EvRcveRegisterStatus", "EvRcveInfoStatus", "EvRcveSubscribeStatus", "EvRcveReferStatus", "EvRcveNotifyStatus",
    "EvRcveMessageStatus", "EvRcveByeStatus", "EvReferToConference", "EvFastUpdate", "EvForward", "EvRcveReplaces",
    "EvBlindTransfer", "EvSetMediaMode", "EvPark", "EvPickup", "EvDirectedPickup", "EvGroupPickup",
};

}  // namespace

const char* callEventName(CallEventId id) {
  // Negative numbers, and numbers from kCallEventCount up, give "?": 44 gives "EvGroupPickup", 45
  // gives "?".
  return id >= 0 && id < kCallEventCount ? kNames[id] : "?";
}

}  // namespace vx
