#pragma once
// SipSentResponseDB: the requests this side receives and the responses it sends.
//
// What it holds is bounded in bytes, in all and per source address, so that a burst of requests
// from one address cannot make the phone deaf to everyone else: a new request past either bound
// is refused and answered 503 statelessly. Requests from trusted addresses (the account's
// registrar and proxies) are taken past their share and the whole, into a reserve of one share.
#include <cstdint>
#include <set>

#include "transport/transaction/SipTransactionDB.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

class SipSentResponseDB : public SipTransactionDB {
 public:
  explicit SipSentResponseDB(SipTransactionGC& collector = SipTransactionGC::instance(),
                             transaction::ReceivedBudget budget = {});

  // A final response is stored with its request; one to INVITE is repeated until the ACK comes.
  // The last provisional response to an INVITE not yet answered is kept to be sent again.
  SipMsgContainerPtr processSend(const Sptr<SipMsg>& msg, const HostAddress& destination = HostAddress()) override;
  // A new request is delivered (an ACK after its INVITE and the INVITE's response); a repeated
  // one is answered with the stored response, or the last provisional one of an INVITE, or
  // absorbed while there is none. A new request past the store's budget is refused: its
  // container then holds a 503 for where the request came from, or nothing (an ACK, or when the
  // answers would send more bytes than the refused requests brought).
  std::optional<SipMsgList> processReceive(const SipMsgContainerPtr& container) override;

  // Requests from this address (IPv4, network order) are always taken. False when the address is
  // not numeric or the set is full.
  bool trustSource(std::uint32_t address);
  // New requests refused so far.
  std::uint64_t refusedCount() const;

 private:
  std::optional<SipMsgList> receiveLocked(const SipMsgContainerPtr& container, const Sptr<SipMsg>& request,
                                          const TransactionKey& key, std::uint32_t source, std::size_t bytes);
  bool admits(std::uint32_t source, std::size_t bytes) const;  // lock_ held
  void refuse(SipMsgContainer& container, SipMsg& request);
  // Adds the bytes of a refused request to the credit and spends `answerBytes` of it when it holds them.
  bool spendRefusalCredit(std::size_t requestBytes, std::size_t answerBytes);

  const transaction::ReceivedBudget budget_;
  std::set<std::uint32_t> trusted_;  // guarded by lock_
  std::uint64_t refused_ = 0;        // guarded by lock_
  std::size_t refusalCredit_ = 0;    // guarded by lock_
};

}  // namespace vx
