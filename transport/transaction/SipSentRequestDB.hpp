#pragma once
// SipSentRequestDB: the requests this side sends and the responses they get.
#include "transport/transaction/SipTransactionDB.hpp"

namespace vx {

class SipSentRequestDB : public SipTransactionDB {
 public:
  using SipTransactionDB::SipTransactionDB;

  // Stores the request (a second identical one is sent but not stored) and gives it its
  // transmissions: seven, one for an ACK. A CANCEL stops the requests it cancels.
  SipMsgContainerPtr processSend(const Sptr<SipMsg>& msg, const HostAddress& destination = HostAddress()) override;
  // Provisional responses and strays are delivered alone; the first final response with its
  // request; a repeated final response is absorbed, for INVITE by sending the stored ACK again.
  std::optional<SipMsgList> processReceive(const SipMsgContainerPtr& container) override;

 private:
  SipMsgList deliverAlone(const SipMsgContainerPtr& container);
};

}  // namespace vx
