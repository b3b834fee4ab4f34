#include "transport/transaction/SipSentResponseDB.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "runtime/log/Log.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"

namespace vx {

using namespace transaction;

namespace {

// The address a received message came from; 0 when it is not known.
std::uint32_t sourceOf(const SipMsg& msg) {
  std::uint32_t address = 0;
  return HostAddress::parseDotted(msg.getReceivedFromHost().view(), address) ? address : 0;
}

}  // namespace

SipSentResponseDB::SipSentResponseDB(SipTransactionGC& collector, ReceivedBudget budget)
    : SipTransactionDB(collector), budget_(budget) {
  holdsReceivedInvites_ = true;
}

SipMsgContainerPtr SipSentResponseDB::processSend(const Sptr<SipMsg>& msg, const HostAddress& destination) {
  auto container = std::make_shared<SipMsgContainer>(msg);
  container->setDestination(destination);
  auto response = Sptr<StatusMsg>::cast(msg);
  if (!response) return container;
  TransactionKey key(*msg);
  const bool invite = methodFromText(key.third.view()) == SIP_INVITE;
  // Written now rather than by the transport, so that what the store keeps is known; an answer
  // to INVITE keeps its message as well (its ACK is matched against it).
  container->encodeTextIfEmpty();
  const std::size_t bytes = estimateBytes(container->getText().length(), invite);

  std::lock_guard guard(lock_);
  TransactionItem* item = findItem(key);
  if (response->getStatusCode() <= 199) {
    // The last provisional answer of an INVITE still unanswered goes out again on each repeat.
    if (item && item->request && !item->response && invite) {
      item->provisional = container;
      chargeAnswer(*item, bytes);
      item->lastActivity = now();
    }
    return container;
  }
  // A final answer to an INVITE is repeated until its ACK even when the INVITE itself was
  // collected for lack of one: a call may ring longer than an unanswered INVITE is kept.
  if (!item && invite) item = &findOrInsertItem(key);
  if (item && !item->response) {
    storeResponse(*item, container);
    item->provisional.reset();
    chargeAnswer(*item, bytes);
    item->lastActivity = now();
    if (isMethod(*item, SIP_INVITE)) {
      container->setRetransmissionCount(kInviteFinalTransmissions);
      collect(item->request, kLongDelay);
    }
  }
  return container;
}

std::optional<SipMsgList> SipSentResponseDB::processReceive(const SipMsgContainerPtr& container) {
  Sptr<SipMsg> request = container->getMsg();
  if (!request) return std::nullopt;
  TransactionKey key(*request);
  const std::uint32_t source = sourceOf(*request);
  // An INVITE keeps its message until its ACK; any other request only its text once delivered.
  const std::size_t bytes = estimateBytes(container->getText().length(), request->getType() == SIP_INVITE);
  {
    std::lock_guard guard(lock_);
    // A request of a transaction held, and an ACK to an INVITE held, cost nothing new.
    TransactionKey inviteKey = key;
    inviteKey.third = Data("INVITE");
    const bool known = findItem(key) || (request->getType() == SIP_ACK && findItem(inviteKey));
    if (known || admits(source, kTransactionOverheadBytes + bytes)) {
      return receiveLocked(container, request, key, source, bytes);
    }
    ++refused_;
    Log(kLogChannel, LOG_WARNING, "transaction store full (%zu bytes, %zu from %s), request refused: %s",
        bytesLocked(), sourceBytesLocked(source), request->getReceivedFromHost().text(), container->describe().text());
  }
  refuse(*container, *request);
  return std::nullopt;
}

std::optional<SipMsgList> SipSentResponseDB::receiveLocked(const SipMsgContainerPtr& container,
                                                           const Sptr<SipMsg>& request, const TransactionKey& key,
                                                           std::uint32_t source, std::size_t bytes) {
  TransactionItem& item = findOrInsertItem(key, source);
  if (item.request) {
    item.lastActivity = now();
    if (item.response) {
      // Its start line only: the body may hold secrets such as an SDP's media keys.
      const Data text = container->getText();
      const std::string_view startLine = text.view().substr(0, text.view().find("\r\n"));
      Log(kLogChannel, LOG_INFO, "duplicate message: %.*s", static_cast<int>(startLine.size()), startLine.data());
      item.response->encodeTextIfEmpty();
      container->copyFrom(*item.response, 1);
    } else if (item.provisional) {
      item.provisional->encodeTextIfEmpty();
      container->copyFrom(*item.provisional, 1);
    } else {
      container->drop();
    }
    return std::nullopt;
  }

  storeRequest(item, container);
  chargeRequest(item, bytes);
  SipMsgList list;
  if (request->getType() == SIP_ACK) {
    if (TransactionItem* invite = findSibling(item, SIP_INVITE)) {
      for (const SipMsgContainerPtr& stored : {invite->request, invite->response}) {
        if (!stored) continue;
        if (Sptr<SipMsg> msg = stored->releaseMsg()) list.push_back(msg);
      }
      if (invite->response) invite->response->stopRetransmission();
    }
  }
  list.push_back(request);
  if (isMethod(item, SIP_INVITE)) {
    // An INVITE stays whole until its ACK: the ACK delivers it, and its answer is built from it.
    // Left unanswered it goes after a while all the same (see holdLonger).
    item.lastActivity = now();
    collect(container, kUnansweredInviteDelay);
  } else {
    collect(container, kLongDelay);
    container->releaseMsg();
  }
  return list;
}

bool SipSentResponseDB::admits(std::uint32_t source, std::size_t bytes) const {
  // A trusted address passes its share and the whole, into a reserve of one share beyond it: a
  // forged flood in its name still finds a bound.
  if (source != 0 && trusted_.contains(source)) return bytesLocked() + bytes <= budget_.maxBytes + budget_.maxSourceBytes;
  return bytesLocked() + bytes <= budget_.maxBytes && sourceBytesLocked(source) + bytes <= budget_.maxSourceBytes;
}

void SipSentResponseDB::refuse(SipMsgContainer& container, SipMsg& request) {
  auto command = dynamic_cast<SipCommand*>(&request);
  std::uint32_t address = sourceOf(request);
  const int port = request.getReceivedFromPort().toInt();
  // An ACK is never answered, and nothing is answered to an unknown place.
  if (!command || request.getType() == SIP_ACK || address == 0 || port <= 0 || port > 0xFFFF) {
    container.drop();
    return;
  }
  auto answer = makeSptr<StatusMsg>(*command, kRefusalStatus);
  answer->add(makeSptr<SipRetryAfter>(Data(std::to_string(kRefusalRetryAfterSeconds))));
  Data text = answer->encode();
  // Never more bytes out than came in over datagrams: refusals cannot amplify a flood, even a
  // forged one. A stream's peer is proven by its handshake (and an answer that claims a stream
  // goes out only on the stream its request came on), so each of its requests gets its answer.
  const bool stream = Data::equalsNoCase(container.getTransport().view(), "TCP");
  if (!stream && !spendRefusalCredit(container.getText().length(), text.length())) {
    container.drop();
    return;
  }
  // Built from the request and sent where it came from, once; nothing of it is stored. The
  // answer keeps its message: over TCP it finds the stream its request came on by it.
  SipMsgContainer refusal(answer);
  refusal.setText(text);
  refusal.setDestination(HostAddress(address, static_cast<std::uint16_t>(port)));
  container.copyFrom(refusal, 1);
}

bool SipSentResponseDB::spendRefusalCredit(std::size_t requestBytes, std::size_t answerBytes) {
  std::lock_guard guard(lock_);
  refusalCredit_ = std::min(refusalCredit_ + requestBytes, kMaxRefusalCreditBytes);
  if (answerBytes > refusalCredit_) return false;
  refusalCredit_ -= answerBytes;
  return true;
}

bool SipSentResponseDB::trustSource(std::uint32_t address) {
  std::lock_guard guard(lock_);
  if (address == 0 || (trusted_.size() >= kMaxTrustedSources && !trusted_.contains(address))) return false;
  trusted_.insert(address);
  return true;
}

std::uint64_t SipSentResponseDB::refusedCount() const {
  std::lock_guard guard(lock_);
  return refused_;
}

}  // namespace vx
