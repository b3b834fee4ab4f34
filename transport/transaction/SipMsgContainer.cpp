/*
 * Holds one SIP message on its way through the transaction layer: the parsed message, its encoded
 * text, destination, type, top-Via transport, retransmission count and flags, and the transaction
 * that owns it. Every accessor takes the container's own lock, so threads can share one container.
 * copyFrom reads the other container under its lock, then writes under its own, never holding
 * both. describeMessage builds a log label from the method name, or STATUS with its code, plus the
 * Call-ID.
 */
#include "transport/transaction/SipMsgContainer.hpp"

#include <array>
#include <utility>

#include "sip/header/SipCallId.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/StatusMsg.hpp"

namespace vx {

namespace {

// Names by method type; the status line (type 10) is described by its code instead.
constexpr std::array<const char*, 14> kMethodNames = {
    "UNKNOWN", "INVITE",   "ACK",  "OPTIONS", "PING",      "BYE",    "CANCEL",
    "REGISTER", "INFO",    "REFER", nullptr,  "SUBSCRIBE", "NOTIFY", "MESSAGE",
};

// Empty when the message has no Via header.
Data topViaTransport(SipMsg& msg) {
  Sptr<const SipVia> via = msg.find<SipVia>();
  return via ? via->getTransport() : Data();
}

}  // namespace

Data describeMessage(SipMsg& msg) {
  Data out;
  auto type = static_cast<std::size_t>(msg.getType());
  if (msg.getType() == SIP_STATUS) {
    auto* status = dynamic_cast<StatusMsg*>(&msg);
    out = "STATUS";
    // A failed cast or a code of 0 leaves just "STATUS"; a 404 gives "STATUS (404) [call-id]".
    if (status && status->getStatusCode() > 0) out += Data(" (") + Data(status->getStatusCode()) + ")";
  } else if (type < kMethodNames.size() && kMethodNames[type]) {
    out = kMethodNames[type];
  } else {
    out = "TYPE NOT PRINTABLE";
  }
  Data callId;
  if (Sptr<const SipCallId> header = msg.find<SipCallId>()) callId = header->getCallIdData();
  // With no Call-ID header the label ends in " []".
  return out + " [" + callId + "]";
}

// Type and transport are read only here; a later setMsg does not update them.
SipMsgContainer::SipMsgContainer(const Sptr<SipMsg>& msg) : msg_(msg) {
  if (msg) {
    type_ = msg->getType();
    transport_ = topViaTransport(*msg);
  }
}

Sptr<SipMsg> SipMsgContainer::getMsg() const {
  std::lock_guard guard(lock_);
  return msg_;
}

void SipMsgContainer::setMsg(const Sptr<SipMsg>& msg) {
  std::lock_guard guard(lock_);
  msg_ = msg;
}

Sptr<SipMsg> SipMsgContainer::releaseMsg() {
  std::lock_guard guard(lock_);
  // Hands the message over and leaves the container without one; the text stays.
  return std::exchange(msg_, nullptr);
}

Data SipMsgContainer::getText() const {
  std::lock_guard guard(lock_);
  return text_;
}

void SipMsgContainer::setText(const Data& text) {
  std::lock_guard guard(lock_);
  text_ = text;
}

void SipMsgContainer::encodeTextIfEmpty() {
  std::lock_guard guard(lock_);
  // Encodes only while the text is empty, so a message changed after its first encoding keeps its
  // old text.
  if (text_.empty() && msg_) text_ = msg_->encode();
}

HostAddress SipMsgContainer::getDestination() const {
  std::lock_guard guard(lock_);
  return destination_;
}

void SipMsgContainer::setDestination(const HostAddress& destination) {
  std::lock_guard guard(lock_);
  destination_ = destination;
}

SipMethodType SipMsgContainer::getType() const {
  std::lock_guard guard(lock_);
  return type_;
}

void SipMsgContainer::setType(SipMethodType type) {
  std::lock_guard guard(lock_);
  type_ = type;
}

Data SipMsgContainer::getTransport() const {
  std::lock_guard guard(lock_);
  return transport_;
}

void SipMsgContainer::setTransport(const Data& transport) {
  std::lock_guard guard(lock_);
  transport_ = transport;
}

int SipMsgContainer::getRetransmissionCount() const {
  std::lock_guard guard(lock_);
  return retransmissionCount_;
}

void SipMsgContainer::setRetransmissionCount(int count) {
  std::lock_guard guard(lock_);
  retransmissionCount_ = count;
}

int SipMsgContainer::updateRetransmissionCount(int count) {
  std::lock_guard guard(lock_);
  // A count already at 0 stays 0, so once retransmission has been stopped, update(5) still returns
  // 0.
  if (retransmissionCount_ != 0) retransmissionCount_ = count;
  return retransmissionCount_;
}

// Both the count and the flag are set, so updateRetransmissionCount cannot restart it.
void SipMsgContainer::stopRetransmission() {
  std::lock_guard guard(lock_);
  retransmissionCount_ = 0;
  stopped_ = true;
}

bool SipMsgContainer::isRetransmissionStopped() const {
  std::lock_guard guard(lock_);
  return stopped_;
}

void SipMsgContainer::copyFrom(const SipMsgContainer& other, int count) {
  Sptr<SipMsg> msg;
  Data text;
  HostAddress destination;
  SipMethodType type;
  Data transport;
  {
    std::lock_guard guard(other.lock_);
    msg = other.msg_;
    text = other.text_;
    destination = other.destination_;
    type = other.type_;
    transport = other.transport_;
  }
  std::lock_guard guard(lock_);
  msg_ = msg;
  text_ = text;
  destination_ = destination;
  type_ = type;
  transport_ = transport;
  // The stopped and collected flags and the owner are not copied; the count comes from the caller.
  retransmissionCount_ = count;
}

// Destination, type, transport, flags and owner are kept; only the message, text and count are
// cleared.
void SipMsgContainer::drop() {
  std::lock_guard guard(lock_);
  msg_ = nullptr;
  text_.clear();
  retransmissionCount_ = 0;
}

bool SipMsgContainer::markCollected() {
  std::lock_guard guard(lock_);
  // True only for the caller that finds the container uncollected, so one of several racing
  // callers wins.
  return !std::exchange(collected_, true);
}

void SipMsgContainer::unmarkCollected() {
  std::lock_guard guard(lock_);
  collected_ = false;
}

bool SipMsgContainer::isCollected() const {
  std::lock_guard guard(lock_);
  return collected_;
}

TransactionItem* SipMsgContainer::getOwner() const {
  std::lock_guard guard(lock_);
  return owner_;
}

SipTransactionDB* SipMsgContainer::getOwnerStore() const {
  std::lock_guard guard(lock_);
  return ownerStore_;
}

void SipMsgContainer::setOwner(TransactionItem* item, SipTransactionDB* store) {
  std::lock_guard guard(lock_);
  // Both are plain pointers kept as given; the container does not own them.
  owner_ = item;
  ownerStore_ = store;
}

Data SipMsgContainer::describe() const {
  // The message is fetched under the lock, then described outside it.
  Sptr<SipMsg> msg = getMsg();
  return msg ? describeMessage(*msg) : Data("NO MSG");
}

}  // namespace vx
