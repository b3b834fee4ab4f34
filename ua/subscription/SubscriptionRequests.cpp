/*
 * Holds the SIP request rules that the subscription dialogs and instant messages share: building a
 * SUBSCRIBE, matching a response to its request, reading and writing Expires, detecting a NOTIFY
 * that ends a subscription, and turning a host address into an account and URL. Each function
 * stands alone, and none keeps state between calls.
 */
#include "ua/subscription/SubscriptionRequests.hpp"

#include <charconv>

#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipSubscriptionState.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/header/SipTokenHeader.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "sip/message/SubscribeMsg.hpp"
#include "ua/request/RequestBuilder.hpp"

namespace vx::subscription {

Sptr<SipCommand> newSubscribe(const SipAccount& account, const SipUrl& target, const char* event,
                              std::initializer_list<const char*> accept) {
  auto request = makeSptr<SubscribeMsg>();
  request->setAccountIndex(account.index);
  auto uri = makeSptr<SipUrl>(target);
  // The target keeps its scheme: a sips: target would ask for TLS beyond our own hop.
  if (const char* param = traitsOf(account.transport).uriParam; *param != '\0') uri->setTransportParam(param);
  request->setRequestUri(uri);
  auto from = makeSptr<SipFrom>();
  from->setUrl(makeSptr<SipUrl>(*account.url));
  // A fresh From tag and a To without a tag make this request open a new dialog.
  from->setTag(makeSipTag());
  auto to = makeSptr<SipTo>();
  to->setUrl(makeSptr<SipUrl>(target));
  // Setting index 0 replaces whatever From or To the message already holds there.
  request->set<SipFrom>(0, from);
  request->set<SipTo>(0, to);
  request::setLocalVia(*request, account);
  request::setContact(*request, account);
  request->add(makeSptr<SipSubsNotifyEvent>(std::string_view(event)));
  for (const char* type : accept) request->add(makeSptr<SipAccept>(std::string_view(type)));
  request::addUserAgent(*request, account);
  return request;
}

bool answers(const SipCommand& request, const SipMsg& response) {
  // All three must match, so responses to an earlier transaction of a resent request, which had
  // another CSeq, are not taken.
  return response.read<SipCallId>()->getCallIdData() == request.read<SipCallId>()->getCallIdData() &&
         response.read<SipFrom>()->getTag() == request.read<SipFrom>()->getTag() &&
         response.read<SipCSeq>()->getCSeq() == request.read<SipCSeq>()->getCSeq();
}

std::optional<std::uint32_t> expiresOf(const SipMsg& msg) {
  if (msg.count<SipExpires>() == 0) return std::nullopt;
  Data delta = msg.read<SipExpires>()->getDelta();
  std::string_view text = delta.view();
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Signs, trailing characters and values beyond 32 bits are rejected: "3600" gives 3600, while
  // "60s" and "4294967296" give nothing.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

void setExpires(SipMsg& msg, std::uint32_t seconds) {
  msg.removeAll<SipExpires>();
  auto expires = makeSptr<SipExpires>();
  expires->setDelta(Data(std::to_string(seconds)));
  msg.add(expires);
}

bool terminates(const SipMsg& notify, Data* reason) {
  bool ended = false;
  if (notify.count<SipSubscriptionState>() > 0) {
    Sptr<const SipSubscriptionState> state = notify.read<SipSubscriptionState>();
    // The reason is written only for a terminated state; Expires 0 also ends the subscription but
    // leaves reason untouched.
    if (Data::equalsNoCase(state->getState().view(), "terminated")) {
      ended = true;
      if (reason) *reason = state->getReason();
    }
  }
  std::optional<std::uint32_t> expires = expiresOf(notify);
  return ended || (expires && *expires == 0);
}

std::optional<Target> targetOf(const Data& address, SubscriptionContext& context) {
  std::string text = address.str();
  Target target;
  // Only #0 and #1 choose an account: "#1alice" uses account 1, while "#2alice" stays whole as
  // text for account 0.
  if (text.size() >= 2 && text[0] == '#' && (text[1] == '0' || text[1] == '1')) {
    target.account = text[1] - '0';
    text.erase(0, 2);
  }
  const SipAccount* account = context.account(target.account);
  // An empty remainder or an unknown account gives nothing.
  if (text.empty() || !account) return std::nullopt;
  if (text.rfind("sip:", 0) != 0 && text.rfind("sips:", 0) != 0) {
    text = "sip:" + (text.find('@') == std::string::npos ? text + "@" + account->url->getHost().str() : text);
  }
  try {
    target.url = makeSptr<SipUrl>(text);
  } catch (const SipUrlParserException&) {
    // A text the URL parser rejects, or a URL without a host, gives nothing.
    return std::nullopt;
  }
  if (target.url->getHost().empty()) return std::nullopt;
  return target;
}

}  // namespace vx::subscription
