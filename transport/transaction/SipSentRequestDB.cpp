/*
 * Records the requests this side sends and matches the responses it receives to them, under the
 * store's lock. processSend files a copy of the request under its transaction key with its
 * transmission count. processReceive finds the response's transaction, stops the request's
 * repeats, and delivers the response alone, delivers it with its request, or absorbs it. Delivered
 * containers release their decoded messages and are handed to the collector with a delay.
 */
#include "transport/transaction/SipSentRequestDB.hpp"

#include "runtime/log/Log.hpp"
#include "sip/message/StatusMsg.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

using namespace transaction;

SipMsgContainerPtr SipSentRequestDB::processSend(const Sptr<SipMsg>& msg, const HostAddress& destination) {
  // The store keeps a copy of its own: the request is handed back with its answer on the
  // dispatch thread, while the sender may still be reading or changing its object.
  auto container = std::make_shared<SipMsgContainer>(msg->duplicate());
  container->setDestination(destination);
  Log(kLogChannel, LOG_TRACE, "Setting transport %s", container->getTransport().text());
  container->setRetransmissionCount(msg->getType() == SIP_ACK ? 1 : kRequestTransmissions);
  TransactionKey key(*msg);

  std::lock_guard guard(lock_);
  TransactionItem& item = findOrInsertItem(key);
  if (item.request) {
    Log(kLogChannel, LOG_ERROR, "two identical requests from application...");
  } else {
    storeRequest(item, container);
  }
  // A CANCEL shares a CSeq entry with the requests it cancels, so every other item there that has
  // a request stops repeating, whatever its method.
  if (isMethod(item, SIP_CANCEL)) {
    for (const auto& other : item.entry->items) {
      if (other.get() != &item && other->request) other->request->stopRetransmission();
    }
  }
  return container;
}

SipMsgList SipSentRequestDB::deliverAlone(const SipMsgContainerPtr& container) {
  SipMsgList list{container->releaseMsg()};
  collect(container, kImmediateDelay);
  return list;
}

std::optional<SipMsgList> SipSentRequestDB::processReceive(const SipMsgContainerPtr& container) {
  Sptr<StatusMsg> response = Sptr<StatusMsg>::cast(container->getMsg());
  if (!response) return std::nullopt;
  TransactionKey key(*response);

  std::lock_guard guard(lock_);
  TransactionItem* item = findItem(key);
  if (!item) return deliverAlone(container);

  const int code = response->getStatusCode();
  const bool invite = isMethod(*item, SIP_INVITE);
  const bool final = code >= 200;
  // Any final response ends the request's repeats; for an INVITE a provisional one does as well.
  if ((final || invite) && item->request) item->request->stopRetransmission();

  // In transceiver mode 1, an INVITE's 200 also goes up alone, with its request scheduled for
  // collection.
  if (!final || (invite && code == 200 && transceiverMode() == 1)) {
    if (final) collect(item->request, kLongDelay);
    return deliverAlone(container);
  }

  if (item->response) {
    // The peer repeated its final response: for INVITE it missed our ACK, so that goes again.
    TransactionItem* ack = invite ? findSibling(*item, SIP_ACK) : nullptr;
    if (ack && ack->request) {
      // The response's container becomes a copy of the stored ACK with one transmission; otherwise
      // it is emptied with count 0.
      container->copyFrom(*ack->request, 1);
    } else {
      container->drop();
    }
    return std::nullopt;
  }

  storeResponse(*item, container);
  SipMsgList list;
  if (item->request) {
    if (Sptr<SipMsg> request = item->request->releaseMsg()) list.push_back(request);
  }
  list.push_back(response);
  // Encoded before the release, so the stored response keeps its text once its decoded message is
  // gone.
  container->encodeTextIfEmpty();
  container->releaseMsg();
  if (invite) collect(item->request, kLongDelay);
  collect(container, kLongDelay);
  return list;
}

}  // namespace vx
