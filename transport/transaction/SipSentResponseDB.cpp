#include "transport/transaction/SipSentResponseDB.hpp"

#include "runtime/log/Log.hpp"
#include "sip/message/StatusMsg.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

using namespace transaction;

SipSentResponseDB::SipSentResponseDB(SipTransactionGC& collector) : SipTransactionDB(collector) {
  holdsReceivedInvites_ = true;
}

SipMsgContainerPtr SipSentResponseDB::processSend(const Sptr<SipMsg>& msg, const HostAddress& destination) {
  auto container = std::make_shared<SipMsgContainer>(msg);
  container->setDestination(destination);
  auto response = Sptr<StatusMsg>::cast(msg);
  if (!response) return container;
  TransactionKey key(*msg);
  const bool invite = methodFromText(key.third.view()) == SIP_INVITE;

  std::lock_guard guard(lock_);
  TransactionItem* item = findItem(key);
  if (response->getStatusCode() <= 199) {
    // The last provisional answer of an INVITE still unanswered goes out again on each repeat.
    if (item && item->request && !item->response && invite) {
      item->provisional = container;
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

  std::lock_guard guard(lock_);
  // An ACK to an INVITE held is part of that transaction and never refused.
  TransactionKey inviteKey = key;
  inviteKey.third = Data("INVITE");
  const bool known = findItem(key) || (request->getType() == SIP_ACK && findItem(inviteKey));
  if (itemCount() >= kMaxReceivedTransactions && !known) {
    Log(kLogChannel, LOG_WARNING, "transaction store full (%zu), request dropped: %s", itemCount(),
        container->describe().text());
    container->drop();
    return std::nullopt;
  }
  TransactionItem& item = findOrInsertItem(key);
  if (item.request) {
    item.lastActivity = now();
    if (item.response) {
      Log(kLogChannel, LOG_INFO, "duplicate message: %s", container->getText().text());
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

}  // namespace vx
