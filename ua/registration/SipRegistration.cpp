#include "ua/registration/SipRegistration.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "sip/header/SipAuthHeaders.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipDigest.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "transport/udp/HostAddress.hpp"
#include "ua/registration/RegistrationDefaults.hpp"

namespace vx {
namespace {

constexpr std::string_view kMinExpiresName = "Min-Expires";
constexpr int kIntervalTooBrief = 423;

// A whole number of seconds, or nothing for text that is not one (dates, junk, overflow).
std::optional<std::uint32_t> seconds(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> minExpiresOf(const SipMsg& response) {
  for (const SipRawHeader& raw : response.getRawHeaders(SIP_UNKNOWN_HDR)) {
    if (Data::equalsNoCase(raw.receivedName, kMinExpiresName)) return seconds(raw.value);
  }
  return std::nullopt;
}

Data tagOf(SipMsg& msg, bool from) {
  return from ? msg.read<SipFrom>()->getTag() : msg.read<SipTo>()->getTag();
}

}  // namespace

RegistrationAccountState combinedRegistrationState(RegistrationAccountState s0, bool hasAccount1,
                                                   RegistrationAccountState s1) {
  auto both = [&](RegistrationAccountState s) { return s0 == s && (!hasAccount1 || s1 == s); };
  if (both(kRegistrationNone)) return kRegistrationNone;
  if (both(kRegistrationRegistered)) return kRegistrationRegistered;
  if (both(kRegistrationFailed)) return kRegistrationFailed;
  return kRegistrationRegistering;
}

SipRegistration::SipRegistration(std::uint16_t account, RegistrationSettings settings)
    : account_(account), settings_(std::move(settings)) {}

const Sptr<RegisterMsg>& SipRegistration::build(bool registering) {
  auto request = makeSptr<RegisterMsg>();
  if (request_) {
    // The registrar keeps one binding per Call-ID and wants its CSeq to grow.
    request->copyHeaders(SIP_CALL_ID_HDR, *request_);
    request->get<SipCSeq>()->setCSeq(Data(request_->get<SipCSeq>()->getCSeq().toInt() + 1));
  }
  authenticationTried_ = false;
  request->setAccountIndex(account_);

  auto uri = makeSptr<SipUrl>(*settings_.account);
  uri->setUser(nullptr);
  markTransport(*uri, settings_.transport);
  request->setRequestUri(uri);

  auto from = makeSptr<SipFrom>();
  from->setUrl(makeSptr<SipUrl>(*settings_.account));
  if (!settings_.displayName.empty()) from->setDisplayName(settings_.displayName);
  auto to = makeSptr<SipTo>();
  to->setUrl(makeSptr<SipUrl>(*settings_.account));
  if (!settings_.displayName.empty()) to->setDisplayName(settings_.displayName);
  from->setTag(makeSipTag());
  request->set<SipFrom>(0, from);
  request->set<SipTo>(0, to);

  Sptr<SipVia> via = request->get<SipVia>(0);
  via->setHost(settings_.contactHost);
  via->setPort(Data(static_cast<int>(settings_.contactPort)));
  via->setTransport(traitsOf(settings_.transport).name);
  via->setBranch(SipVia::makeBranch());
  if (settings_.useRPort) via->setRport(true);

  auto contactUrl = makeSptr<SipUrl>();
  contactUrl->setScheme("sip");
  contactUrl->setUserValue(settings_.account->getUserValue(), Data());
  contactUrl->setHost(settings_.contactHost);
  contactUrl->setPort(Data(static_cast<int>(settings_.contactPort)));
  markTransport(*contactUrl, settings_.transport);
  auto contact = makeSptr<SipContact>();
  contact->setUrl(contactUrl);
  request->add(contact);

  std::uint32_t expires = 0;
  if (registering) expires = minExpires_ != 0 ? std::max(minExpires_, settings_.interval) : settings_.interval;
  auto expiresHeader = makeSptr<SipExpires>();
  expiresHeader->setDelta(Data(std::to_string(expires)));
  request->add(expiresHeader);

  if (!settings_.userAgent.empty()) {
    auto userAgent = makeSptr<SipUserAgent>();
    userAgent->setValue(settings_.userAgent);
    request->add(userAgent);
  }
  request_ = request;
  return request_;
}

bool SipRegistration::matches(SipMsg& response) const {
  if (!request_) return false;
  SipMsg& request = *request_;
  if (response.read<SipCallId>()->getCallIdData() != request.read<SipCallId>()->getCallIdData()) return false;
  if (tagOf(response, true) != tagOf(request, true)) return false;
  // A late answer to an earlier transaction of the same request (the one before a challenge)
  // must not count as the answer to this one.
  if (response.read<SipCSeq>()->getCSeq() != request.read<SipCSeq>()->getCSeq()) return false;
  Data requestToTag = tagOf(request, false);
  return requestToTag.empty() || requestToTag == tagOf(response, false);
}

void SipRegistration::nextTransaction() {
  // A copy: the transaction layer still holds the request as it was sent.
  auto next = Sptr<RegisterMsg>::cast(request_->duplicate());
  next->get<SipVia>(0)->setBranch(SipVia::makeBranch());
  auto cseq = next->get<SipCSeq>();
  cseq->setCSeq(Data(cseq->getCSeq().toInt() + 1));
  next->setAccountIndex(account_);
  request_ = next;
}

bool SipRegistration::isOurContact(const SipUrl& url) const {
  std::uint16_t port = 0;
  std::optional<std::uint32_t> given = seconds(url.getPort().view());
  port = given ? static_cast<std::uint16_t>(*given) : 5060;
  std::uint16_t ours = settings_.contactPort != 0 ? settings_.contactPort : 5060;
  bool sameHost = url.getHost() == settings_.contactHost ||
                  HostAddress::isSameNumericHost(url.getHost().view(), settings_.contactHost.view());
  return sameHost && port == ours && url.getUserValue() == settings_.account->getUserValue();
}

std::uint32_t SipRegistration::grantedSeconds(StatusMsg& response) const {
  for (int i = 0; i < response.count<SipContact>(); ++i) {
    Sptr<const SipContact> contact = response.read<SipContact>(i);
    auto url = Sptr<SipUrl>::cast(contact->getUrl());
    if (!url || !isOurContact(*url) || !contact->hasExpires()) continue;
    if (auto value = seconds(contact->getExpires().view()); value && *value != 0) return *value;
  }
  if (response.count<SipExpires>() > 0) {
    if (auto value = seconds(response.read<SipExpires>()->getDelta().view()); value && *value != 0) return *value;
  }
  return registration::kDefaultGrantSeconds;
}

std::uint32_t SipRegistration::refreshSeconds(std::uint32_t granted) const {
  std::uint32_t refresh = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t{granted} * 9 / 10),
                                                  registration::kMinRefreshSeconds);
  const std::uint32_t keepAlive = settings_.keepAliveSeconds;
  if (settings_.portRefreshMethod == 0 && settings_.natActive && keepAlive != 0 && refresh >= keepAlive) {
    refresh = keepAlive;
  }
  return refresh;
}

SipRegistration::Action SipRegistration::onFinalResponse(StatusMsg& response, bool unregistering) {
  Action action;
  const int code = response.getStatusCode();
  if (code < 200) return action;
  if (code == 200) {
    briefRetried_ = false;
    action.kind = unregistering ? Action::kUnregistered : Action::kRegistered;
    action.refreshSeconds = refreshSeconds(grantedSeconds(response));
    return action;
  }
  if ((code == 401 || code == 407) && !authenticationTried_) {
    SipHeaderType type = code == 401 ? SIP_WWW_AUTHENTICATE_HDR : SIP_PROXY_AUTHENTICATE_HDR;
    if (response.getNumHeaders(type) > 0) {
      Sptr<SipAuthHeader> challenge = code == 401 ? Sptr<SipAuthHeader>(response.get<SipWwwAuthenticate>(0))
                                                  : Sptr<SipAuthHeader>(response.get<SipProxyAuthenticate>(0));
      nextTransaction();
      if (answerChallenge(*request_, *challenge, settings_.user.view(), settings_.password.view())) {
        authenticationTried_ = true;
        action.kind = Action::kSend;
        return action;
      }
    }
  }
  if (code == kIntervalTooBrief && !unregistering && !briefRetried_) {
    std::optional<std::uint32_t> wanted = minExpiresOf(response);
    if (wanted && *wanted > settings_.interval) {
      briefRetried_ = true;
      minExpires_ = *wanted;
      build(true);
      action.kind = Action::kSend;
      return action;
    }
  }
  action.kind = unregistering ? Action::kUnregistered : Action::kFailed;
  action.code = code;
  action.reason = response.getReasonPhrase();
  return action;
}

}  // namespace vx
