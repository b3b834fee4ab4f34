#pragma once
// SipSentResponseDB: the requests this side receives and the responses it sends.
#include "transport/transaction/SipTransactionDB.hpp"

namespace vx {

class SipSentResponseDB : public SipTransactionDB {
 public:
  using SipTransactionDB::SipTransactionDB;

  // A final response is stored with its request; one to INVITE is repeated until the ACK comes.
  SipMsgContainerPtr processSend(const Sptr<SipMsg>& msg, const HostAddress& destination = HostAddress()) override;
  // A new request is delivered (an ACK after its INVITE and the INVITE's response); a repeated
  // one is answered with the stored response, or absorbed while there is none.
  std::optional<SipMsgList> processReceive(const SipMsgContainerPtr& container) override;
};

}  // namespace vx
