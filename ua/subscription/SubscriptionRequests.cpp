#include "ua/subscription/SubscriptionRequests.hpp"

#include <charconv>

#include "sip/header/SipAuthHeaders.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipDigest.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipSubscriptionState.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/header/SipTokenHeader.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "sip/message/SubscribeMsg.hpp"

namespace vx::subscription {

void setLocalVia(SipCommand& request, const SubscriptionAccount& account, const SubscriptionSettings& settings) {
  Sptr<SipVia> via = request.get<SipVia>(0);
  via->setHost(account.viaHost);
  via->setPort(Data(static_cast<int>(account.viaPort)));
  via->setTransport(traitsOf(settings.transport).name);
  via->setBranch(SipVia::makeBranch());
  if (settings.useRPort) via->setRport(true);
}

Sptr<SipCommand> newSubscribe(int index, const SubscriptionAccount& account, const SubscriptionSettings& settings,
                              const SipUrl& target, const char* event, std::initializer_list<const char*> accept) {
  auto request = makeSptr<SubscribeMsg>();
  request->setAccountIndex(static_cast<std::uint16_t>(index));
  auto uri = makeSptr<SipUrl>(target);
  // The target keeps its scheme: a sips: target would ask for TLS beyond our own hop.
  if (const char* param = traitsOf(settings.transport).uriParam; *param != '\0') uri->setTransportParam(param);
  request->setRequestUri(uri);
  auto from = makeSptr<SipFrom>();
  from->setUrl(makeSptr<SipUrl>(*account.url));
  from->setTag(makeSipTag());
  auto to = makeSptr<SipTo>();
  to->setUrl(makeSptr<SipUrl>(target));
  request->set<SipFrom>(0, from);
  request->set<SipTo>(0, to);
  setLocalVia(*request, account, settings);

  auto contactUrl = makeSptr<SipUrl>();
  contactUrl->setScheme("sip");
  contactUrl->setUserValue(account.url->getUserValue(), Data());
  contactUrl->setHost(account.viaHost);
  contactUrl->setPort(Data(static_cast<int>(account.viaPort)));
  markTransport(*contactUrl, settings.transport);
  auto contact = makeSptr<SipContact>();
  contact->setUrl(contactUrl);
  request->add(contact);
  request->add(makeSptr<SipSubsNotifyEvent>(std::string_view(event)));
  for (const char* type : accept) request->add(makeSptr<SipAccept>(std::string_view(type)));
  if (!settings.userAgent.empty()) {
    auto userAgent = makeSptr<SipUserAgent>();
    userAgent->setValue(settings.userAgent);
    request->add(userAgent);
  }
  return request;
}

Sptr<SipCommand> nextTransaction(const SipCommand& request) {
  auto next = Sptr<SipCommand>::cast(request.duplicate());
  next->get<SipVia>(0)->setBranch(SipVia::makeBranch());
  auto cseq = next->get<SipCSeq>();
  cseq->setCSeq(Data(cseq->getCSeq().toInt() + 1));
  next->setAccountIndex(request.getAccountIndex());
  return next;
}

Sptr<SipCommand> answerChallenge(const SipCommand& request, StatusMsg& response, const SubscriptionAccount& account) {
  const int code = response.getStatusCode();
  if (code != 401 && code != 407) return nullptr;
  SipHeaderType type = code == 401 ? SIP_WWW_AUTHENTICATE_HDR : SIP_PROXY_AUTHENTICATE_HDR;
  if (response.getNumHeaders(type) == 0) return nullptr;
  Sptr<SipAuthHeader> challenge = code == 401 ? Sptr<SipAuthHeader>(response.get<SipWwwAuthenticate>(0))
                                              : Sptr<SipAuthHeader>(response.get<SipProxyAuthenticate>(0));
  Sptr<SipCommand> next = nextTransaction(request);
  next->get<SipTo>()->removeParam("tag");
  if (!vx::answerChallenge(*next, *challenge, account.user.view(), account.password.view())) return nullptr;
  return next;
}

bool answers(const SipCommand& request, const SipMsg& response) {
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
  if (text.size() >= 2 && text[0] == '#' && (text[1] == '0' || text[1] == '1')) {
    target.account = text[1] - '0';
    text.erase(0, 2);
  }
  SubscriptionAccount account;
  if (text.empty() || !context.account(target.account, account)) return std::nullopt;
  if (text.rfind("sip:", 0) != 0 && text.rfind("sips:", 0) != 0) {
    text = "sip:" + (text.find('@') == std::string::npos ? text + "@" + account.url->getHost().str() : text);
  }
  try {
    target.url = makeSptr<SipUrl>(text);
  } catch (const SipUrlParserException&) {
    return std::nullopt;
  }
  if (target.url->getHost().empty()) return std::nullopt;
  return target;
}

}  // namespace vx::subscription
