/*
 * Builds the REGISTER requests of one account and turns each final response into an Action for its
 * owner. Each build() makes a new request and hands it to request_, carrying over the previous
 * request's Call-ID and raising its CSeq, so matches() can pair responses by Call-ID, From tag and
 * CSeq. onFinalResponse() turns a 200 into a refresh delay: it takes the grant from our own
 * Contact, else the Expires header, else the default, and then shortens it. request_ may answer a
 * challenge first, and a 423 leads to one rebuild with the registrar's Min-Expires.
 * combinedRegistrationState folds the states of the two accounts into one.
 */
#include "ua/registration/SipRegistration.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "transport/udp/HostAddress.hpp"
#include "ua/registration/RegistrationDefaults.hpp"
#include "ua/request/RequestBuilder.hpp"

namespace vx {
namespace {

constexpr std::string_view kMinExpiresName = "Min-Expires";
constexpr int kIntervalTooBrief = 423;

// A whole number of seconds, or nothing for text that is not one (dates, junk, overflow).
std::optional<std::uint32_t> seconds(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Example: " 30 " is trimmed to "30" and gives 30. "30s" stops at 's', so end falls short and
  // gives nothing. "4294967296" overflows and from_chars reports out of range. "-5" is rejected
  // because the type is unsigned.
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Min-Expires has no header type here, so it is found among the unknown raw headers by name,
// ignoring case. The first one found decides, even when its value does not parse.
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
  // Example: account 0 registered and account 1 failed gives Registering. Only a state that both
  // share, or account 0's state alone when there is no account 1, is reported as such.
  auto both = [&](RegistrationAccountState s) { return s0 == s && (!hasAccount1 || s1 == s); };
  if (both(kRegistrationNone)) return kRegistrationNone;
  if (both(kRegistrationRegistered)) return kRegistrationRegistered;
  if (both(kRegistrationFailed)) return kRegistrationFailed;
  return kRegistrationRegistering;
}

SipRegistration::SipRegistration(std::uint16_t account, RegistrationSettings settings)
    : account_(account), settings_(std::move(settings)) {}

Sptr<RegisterMsg> SipRegistration::build(bool registering) {
  const SipAccount& account = settings_.account;
  auto request = makeSptr<RegisterMsg>();
  // Only the first build keeps the Call-ID and CSeq that RegisterMsg starts with. Later builds
  // copy the Call-ID and raise the old CSeq by one, for example 7 becomes 8.
  if (const Sptr<SipCommand>& previous = request_.request()) {
    // The registrar keeps one binding per Call-ID and wants its CSeq to grow.
    request->copyHeaders(SIP_CALL_ID_HDR, *previous);
    request->get<SipCSeq>()->setCSeq(Data(previous->get<SipCSeq>()->getCSeq().toInt() + 1));
  }
  request->setAccountIndex(account_);

  auto uri = makeSptr<SipUrl>(*account.url);
  // The request URI is the account URL without its user part.
  uri->setUser(nullptr);
  markTransport(*uri, account.transport);
  request->setRequestUri(uri);

  auto from = makeSptr<SipFrom>();
  from->setUrl(makeSptr<SipUrl>(*account.url));
  if (!account.displayName.empty()) from->setDisplayName(Data(account.displayName));
  auto to = makeSptr<SipTo>();
  to->setUrl(makeSptr<SipUrl>(*account.url));
  if (!account.displayName.empty()) to->setDisplayName(Data(account.displayName));
  // Each build gets a new From tag, so matches() rejects responses to earlier builds even when
  // they share the Call-ID.
  from->setTag(makeSipTag());
  request->set<SipFrom>(0, from);
  request->set<SipTo>(0, to);
  request::setLocalVia(*request, account);
  request::setContact(*request, account);

  std::uint32_t expires = 0;
  // Example: interval 600 and a 423 asking for 1800 sends Expires 1800. Unregistering always sends
  // 0.
  if (registering) expires = minExpires_ != 0 ? std::max(minExpires_, settings_.interval) : settings_.interval;
  auto expiresHeader = makeSptr<SipExpires>();
  expiresHeader->setDelta(Data(std::to_string(expires)));
  request->add(expiresHeader);
  request::addUserAgent(*request, account);
  // From here on, matches(), request() and a challenge answer all work on this request.
  request_.start(request);
  return request;
}

bool SipRegistration::matches(SipMsg& response) const {
  // No request has been built yet, so no response can match.
  if (!request_) return false;
  SipMsg& request = *request_.request();
  if (response.read<SipCallId>()->getCallIdData() != request.read<SipCallId>()->getCallIdData()) return false;
  if (tagOf(response, true) != tagOf(request, true)) return false;
  // A late answer to an earlier transaction of the same request (the one before a challenge)
  // must not count as the answer to this one.
  if (response.read<SipCSeq>()->getCSeq() != request.read<SipCSeq>()->getCSeq()) return false;
  // A request without a To tag accepts a response with any To tag.
  Data requestToTag = tagOf(request, false);
  return requestToTag.empty() || requestToTag == tagOf(response, false);
}

bool SipRegistration::isOurContact(const SipUrl& url) const {
  std::uint16_t port = 0;
  std::optional<std::uint32_t> given = seconds(url.getPort().view());
  // A Contact without a numeric port is taken as 5060, as is our own public port when it is unset.
  port = given ? static_cast<std::uint16_t>(*given) : 5060;
  const SipAccount& account = settings_.account;
  std::uint16_t ours = account.publicAddress.getPort() != 0 ? account.publicAddress.getPort() : 5060;
  Data host = account.publicHost();
  // Hosts match by their text, or as numeric addresses through HostAddress. The user parts must
  // also be equal.
  bool sameHost = url.getHost() == host || HostAddress::isSameNumericHost(url.getHost().view(), host.view());
  return sameHost && port == ours && url.getUserValue() == account.url->getUserValue();
}

std::uint32_t SipRegistration::grantedSeconds(StatusMsg& response) const {
  for (int i = 0; i < response.count<SipContact>(); ++i) {
    Sptr<const SipContact> contact = response.read<SipContact>(i);
    auto url = Sptr<SipUrl>::cast(contact->getUrl());
    // Only our Contact counts. An expires of 0 or one that does not parse moves on to the next
    // Contact, then to the Expires header, then to 3600.
    if (!url || !isOurContact(*url) || !contact->hasExpires()) continue;
    if (auto value = seconds(contact->getExpires().view()); value && *value != 0) return *value;
  }
  if (response.count<SipExpires>() > 0) {
    if (auto value = seconds(response.read<SipExpires>()->getDelta().view()); value && *value != 0) return *value;
  }
  return registration::kDefaultGrantSeconds;
}

std::uint32_t SipRegistration::refreshSeconds(std::uint32_t granted) const {
  // Example: a grant of 3600 gives 3240, and a grant of 1 gives 0, which is raised to 1. The
  // 64-bit product keeps granted times 9 from overflowing.
  std::uint32_t refresh = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t{granted} * 9 / 10),
                                                  registration::kMinRefreshSeconds);
  const std::uint32_t keepAlive = settings_.keepAliveSeconds;
  // Example: with method 0, NAT active and a keep-alive of 30, a refresh of 3240 becomes 30.
  if (settings_.portRefreshMethod == 0 && settings_.natActive && keepAlive != 0 && refresh >= keepAlive) {
    refresh = keepAlive;
  }
  return refresh;
}

SipRegistration::Action SipRegistration::onFinalResponse(StatusMsg& response, bool unregistering) {
  Action action;
  const int code = response.getStatusCode();
  // A provisional response gives kNone, so the owner does nothing.
  if (code < 200) return action;
  if (code == 200) {
    // A 200 lets a later 423 be retried again. minExpires_ stays as it is and keeps applying to
    // future builds.
    briefRetried_ = false;
    action.kind = unregistering ? Action::kUnregistered : Action::kRegistered;
    action.refreshSeconds = refreshSeconds(grantedSeconds(response));
    return action;
  }
  // For any other final response, request_ has the first say. When it has prepared an answer to a
  // challenge, the owner resends request().
  if (request_.answer(response, settings_.account, ChallengedRequest::ToTag::kDrop)) {
    action.kind = Action::kSend;
    return action;
  }
  // A 423 is retried only while registering, only once, and only when Min-Expires exceeds our
  // interval. A missing or smaller value, or a second 423, ends in failure.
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
  // Any other final response ends an unregistration whatever its code. A registration instead
  // fails with the code and reason.
  action.kind = unregistering ? Action::kUnregistered : Action::kFailed;
  action.code = code;
  action.reason = response.getReasonPhrase();
  return action;
}

}  // namespace vx
