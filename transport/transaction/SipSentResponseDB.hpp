#pragma once
// SipSentResponseDB: the requests this side receives and the responses it sends.
#include "transport/transaction/SipTransactionDB.hpp"

namespace vx {

class SipSentResponseDB : public SipTransactionDB {
 public:
  explicit SipSentResponseDB(SipTransactionGC& collector = SipTransactionGC::instance());

  // A final response is stored with its request; one to INVITE is repeated until the ACK comes.
  // The last provisional response to an INVITE not yet answered is kept to be sent again.
  SipMsgContainerPtr processSend(const Sptr<SipMsg>& msg, const HostAddress& destination = HostAddress()) override;
  // A new request is delivered (an ACK after its INVITE and the INVITE's response); a repeated
  // one is answered with the stored response, or the last provisional one of an INVITE, or
  // absorbed while there is none. A new request past the store's bound is dropped.
  std::optional<SipMsgList> processReceive(const SipMsgContainerPtr& container) override;
};

}  // namespace vx
