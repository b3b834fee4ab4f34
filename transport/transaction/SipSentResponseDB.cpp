#include "transport/transaction/SipSentResponseDB.hpp"

#include "runtime/log/Log.hpp"
#include "sip/message/StatusMsg.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

using namespace transaction;

SipMsgContainerPtr SipSentResponseDB::processSend(const Sptr<SipMsg>& msg, const HostAddress& destination) {
  auto container = std::make_shared<SipMsgContainer>(msg);
  container->setDestination(destination);
  auto response = Sptr<StatusMsg>::cast(msg);
  if (!response || response->getStatusCode() <= 199) return container;
  TransactionKey key(*msg);

  std::lock_guard guard(lock_);
  TransactionItem* item = findItem(key);
  if (item && !item->response) {
    storeResponse(*item, container);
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
  TransactionItem& item = findOrInsertItem(key);
  if (item.request) {
    if (item.response) {
      Log(kLogChannel, LOG_INFO, "duplicate message: %s", container->getText().text());
      item.response->encodeTextIfEmpty();
      container->copyFrom(*item.response, 1);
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
  // An INVITE stays whole until its ACK: the ACK delivers it, and its answer is built from it.
  if (!isMethod(item, SIP_INVITE)) {
    collect(container, kLongDelay);
    container->releaseMsg();
  }
  return list;
}

}  // namespace vx
