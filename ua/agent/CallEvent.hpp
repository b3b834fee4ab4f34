#pragma once
// CallEvent: the one input of the user agent and its dialogs, for user commands and received
// messages alike.
#include <array>
#include <cstdint>

#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/message/SipMsg.hpp"

namespace vx {

enum CallEventId : std::int32_t {
  EvCall = 0, EvDial, EvAnswer, EvDrop, EvConference, EvRing, EvTransfer, EvInfo, EvTransferTo, EvTransferFrom,
  EvRefer, EvUpdateCall, EvSubscribe, EvMSummarySubscribe, EvRcveInvite, EvRcveAck, EvRcveBye, EvRcveCancel,
  EvRcveOptions, EvRcveRefer, EvAddToConference, EvRemoveFromConference, EvRcveNotify, EvRcveInfo, EvRcveMessage,
  EvRcveSubscribe, EvRcveInviteStatus, EvRcveCancelStatus, EvRcveRegisterStatus, EvRcveInfoStatus,
  EvRcveSubscribeStatus, EvRcveReferStatus, EvRcveNotifyStatus, EvRcveMessageStatus, EvRcveByeStatus,
  EvReferToConference, EvFastUpdate, EvForward, EvRcveReplaces, EvBlindTransfer, EvSetMediaMode, EvPark, EvPickup,
  EvDirectedPickup, EvGroupPickup,
};
inline constexpr int kCallEventCount = EvGroupPickup + 1;

// The name of an event as the logs show it; "?" for a number that names none.
const char* callEventName(CallEventId id);

struct CallEvent {
  CallEventId id = EvCall;
  std::int32_t line = -1;   // or, between dialogs, the other dialog's line
  std::int32_t line2 = -1;
  Data text;                // an address, digits, a content or a URL
  Data text2;
  std::array<std::int32_t, 4> args{};  // flags, media type, reason code, status
  Sptr<SipMsg> msg;         // the received message
  std::uint64_t dialog = 0;  // between dialogs: the id of the other dialog
};

}  // namespace vx
