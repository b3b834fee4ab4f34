#pragma once
// SipMsgContainer: one message in flight, with its text as sent or received, its destination
// and how many transmissions it still has to make.
//
// A container is shared: the store item it belongs to, the send queue and the collector may
// hold it at once, each on its own thread. Every field is read and written under the
// container's lock; no other lock is ever taken while it is held.
#include <memory>
#include <mutex>
#include <vector>

#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/message/SipMethod.hpp"
#include "sip/message/SipMsg.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

class SipTransactionDB;
struct TransactionItem;

// The messages a store lets through to the user agent, in order.
using SipMsgList = std::vector<Sptr<SipMsg>>;

class SipMsgContainer {
 public:
  SipMsgContainer() = default;
  // Holds the message and takes its type and, from the top Via, its transport name.
  explicit SipMsgContainer(const Sptr<SipMsg>& msg);
  SipMsgContainer(const SipMsgContainer&) = delete;
  SipMsgContainer& operator=(const SipMsgContainer&) = delete;

  Sptr<SipMsg> getMsg() const;
  void setMsg(const Sptr<SipMsg>& msg);
  // Lets go of the message; only the text stays.
  Sptr<SipMsg> releaseMsg();

  Data getText() const;
  void setText(const Data& text);
  // Writes the message into the text when the text is still empty.
  void encodeTextIfEmpty();

  // A copy: each thread resolves its own.
  HostAddress getDestination() const;
  void setDestination(const HostAddress& destination);

  SipMethodType getType() const;
  void setType(SipMethodType type);
  Data getTransport() const;
  void setTransport(const Data& transport);

  int getRetransmissionCount() const;
  void setRetransmissionCount(int count);
  // Stores a count unless another thread set it to 0 meanwhile; returns the count now held.
  int updateRetransmissionCount(int count);
  // No more transmissions, and no local time-out either: the transaction has its answer.
  void stopRetransmission();
  bool isRetransmissionStopped() const;

  // Takes the message, text, type, transport and destination of another container (read under
  // that container's lock) with a new count.
  void copyFrom(const SipMsgContainer& other, int count);
  // Clears the message and the text and sets the count to 0: nothing is sent.
  void drop();

  // True the first time only; the collector takes a container once.
  bool markCollected();
  // Lets the collector take the container again: its store keeps it longer.
  void unmarkCollected();
  bool isCollected() const;

  TransactionItem* getOwner() const;
  SipTransactionDB* getOwnerStore() const;
  void setOwner(TransactionItem* item, SipTransactionDB* store);

  // "INVITE [call-id]", "STATUS (200) [call-id]", ... for log lines; "NO MSG" without a message.
  Data describe() const;

 private:
  mutable std::mutex lock_;
  Sptr<SipMsg> msg_;
  Data text_;
  HostAddress destination_;
  SipMethodType type_ = SIP_UNKNOWN;
  Data transport_;
  int retransmissionCount_ = 1;
  bool stopped_ = false;
  bool collected_ = false;
  TransactionItem* owner_ = nullptr;       // set and cleared under the owner store's lock
  SipTransactionDB* ownerStore_ = nullptr;
};

using SipMsgContainerPtr = std::shared_ptr<SipMsgContainer>;

// The short description of a message: the method name or "STATUS (code)", then " [Call-ID]".
Data describeMessage(SipMsg& msg);

}  // namespace vx
