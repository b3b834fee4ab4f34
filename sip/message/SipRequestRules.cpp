/*
 * Fills the headers that start outgoing requests. A fresh request gets a copied request URI, a
 * local Via, a new Call-ID, CSeq 1 and Max-Forwards. An in-dialog request takes its Call-ID, next
 * CSeq, addresses and route set from a message of the dialog. The steps of deriveInDialog run in
 * order, each later one refining the request URI an earlier one chose.
 */
#include "sip/message/SipRequestRules.hpp"

#include "runtime/log/Assert.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipNumeric.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "sip/message/StatusMsg.hpp"
#include "sip/url/SipUrl.hpp"

namespace vx::detail {
namespace {
constexpr const char* kFirstCSeq = "1";
}  // namespace

Sptr<SipVia> makeLocalVia() {
  auto via = makeSptr<SipVia>();
  via->setHost(getSipLocalHost());
  return via;
}

void startNewRequest(SipCommand& request, const Sptr<BaseUrl>& uri) {
  // A null uri leaves the request without a request URI.
  request.setRequestUri(uri ? uri->duplicate() : nullptr);
  request.add(makeLocalVia());
  request.add(makeSptr<SipCallId>());
  request.add(makeSptr<SipCSeq>(request.getType(), Data(kFirstCSeq)));
  setMaxForwards(request);
}

void startRequestTo(SipCommand& request, const Sptr<BaseUrl>& to) {
  startNewRequest(request, to);
  auto header = makeSptr<SipTo>();
  if (to) {
    header->setUrl(to->duplicate());
    header->setDisplayName(to->getUserValue());
  }
  request.add(header);
}

void startUnaddressedRequest(SipCommand& request) {
  startNewRequest(request, makeSptr<SipUrl>());
  request.add(makeSptr<SipTo>());
  request.add(makeSptr<SipFrom>());
}

void deriveInDialog(SipCommand& request, SipMsg& msg) {
  auto* received = dynamic_cast<SipCommand*>(&msg);
  bool response = dynamic_cast<StatusMsg*>(&msg) != nullptr;
  VX_ASSERT(received || response);
  // A message of neither kind leaves the request unchanged when the assertion does not stop
  // execution.
  if (!received && !response) return;
  request.copyHeaders(SIP_CALL_ID_HDR, msg);
  // When msg has no CSeq, the next value of an empty CSeq is used.
  request.add(makeSptr<SipCSeq>(request.getType(), Data(firstOrEmpty<SipCSeq>(msg)->getNextCSeq())));
  if (received) {
    // This side was called: the peer's From is the remote party.
    request.add(convertAddress<SipTo>(*firstOrEmpty<SipFrom>(msg)));
    request.add(convertAddress<SipFrom>(*firstOrEmpty<SipTo>(msg)));
  } else {
    request.copyHeaders(SIP_TO_HDR, msg);
    request.copyHeaders(SIP_FROM_HDR, msg);
  }
  // Responses have their Record-Route reversed, while received requests keep its order.
  addRouteSet(request, msg, !received);
  const Sptr<BaseUrl>& remote = request.get<SipTo>()->getUrl();
  // To's URL is only a first target: the last Contact replaces it, and strict routing may then
  // swap it.
  request.setRequestUri(remote ? remote->duplicate() : nullptr);
  targetLastContact(request, msg);
  applyStrictRouting(request);
  setMaxForwards(request);
}

void addRouteSet(SipCommand& request, SipMsg& msg, bool reversed) {
  int count = msg.count<SipRecordRoute>();
  for (int i = 0; i < count; ++i) {
    // With three entries reversed, i = 0 reads index 2.
    request.add(convertAddress<SipRoute>(*msg.get<SipRecordRoute>(reversed ? count - 1 - i : i)));
  }
}

void targetLastContact(SipCommand& request, SipMsg& msg) {
  if (msg.count<SipContact>() == 0) return;
  const Sptr<BaseUrl>& contact = msg.get<SipContact>(-1)->getUrl();
  if (contact) request.setRequestUri(contact->duplicate());
}

void applyStrictRouting(SipCommand& request) {
  if (request.count<SipRoute>() == 0) return;
  Sptr<BaseUrl> next = request.get<SipRoute>(0)->getUrl();
  if (!next || next->isLooseRouterPresent()) return;
  if (const Sptr<BaseUrl>& target = request.getRequestUri()) {
    auto last = makeSptr<SipRoute>();
    // Example: Routes A without lr and B, with URI T, give URI A and Routes B, T. The old URI is
    // appended before Route 0 is removed.
    last->setUrl(target);
    request.add(last);
  }
  request.setRequestUri(next);
  request.remove<SipRoute>(0);
}

void setMaxForwards(SipCommand& request) {
  // Removing first leaves exactly one Max-Forwards even when this is called again.
  request.removeAll<SipMaxForwards>();
  request.add(makeSptr<SipMaxForwards>());
}

void setNoContent(SipMsg& msg) {
  auto length = makeSptr<SipContentLength>();
  length->set(0);
  msg.removeAll<SipContentLength>();
  msg.add(length);
}

}  // namespace vx::detail
