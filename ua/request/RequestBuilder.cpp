/*
 * Free functions that fill what an account's requests share, each reading only the SipAccount it
 * is given. nextTransaction and answerChallenge are what the dialogs use for refreshes,
 * unsubscriptions and challenge answers.
 */
#include "ua/request/RequestBuilder.hpp"

#include "sip/header/SipAuthHeaders.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipDigest.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/header/SipVia.hpp"

namespace vx::request {

void setLocalVia(SipMsg& request, const SipAccount& account) {
  Sptr<SipVia> via = request.get<SipVia>(0);
  via->setHost(account.publicHost());
  via->setPort(Data(static_cast<int>(account.publicAddress.getPort())));
  via->setTransport(traitsOf(account.transport).name);
  // A fresh branch on each call makes the Via name a new transaction.
  via->setBranch(SipVia::makeBranch());
  if (account.useRPort) via->setRport(true);
}

void setContact(SipMsg& message, const SipAccount& account) {
  auto url = makeSptr<SipUrl>();
  url->setScheme("sip");
  if (account.url) url->setUserValue(account.url->getUserValue(), Data());
  url->setHost(account.publicHost());
  url->setPort(Data(static_cast<int>(account.publicAddress.getPort())));
  markTransport(*url, account.transport);
  auto contact = makeSptr<SipContact>();
  contact->setUrl(url);
  // Earlier Contacts are removed first, so a message reused or duplicated still carries exactly
  // one.
  message.removeAll<SipContact>();
  message.add(contact);
}

void addUserAgent(SipMsg& request, const SipAccount& account) {
  if (account.userAgent.empty()) return;
  auto userAgent = makeSptr<SipUserAgent>();
  userAgent->setValue(Data(account.userAgent));
  request.add(userAgent);
}

Sptr<SipCommand> nextTransaction(const SipCommand& request) {
  auto next = Sptr<SipCommand>::cast(request.duplicate());
  next->get<SipVia>(0)->setBranch(SipVia::makeBranch());
  auto cseq = next->get<SipCSeq>();
  // The CSeq is read as a number and raised by one, e.g. 5 becomes 6. Only the branch, the CSeq
  // and the account index are set on the copy, so it stays in the same dialog.
  cseq->setCSeq(Data(cseq->getCSeq().toInt() + 1));
  next->setAccountIndex(request.getAccountIndex());
  return next;
}

Sptr<SipAuthHeader> challengeOf(StatusMsg& response) {
  const int code = response.getStatusCode();
  // Only the first challenge header is used. A 401 without WWW-Authenticate, or a 407 without
  // Proxy-Authenticate, counts as no challenge.
  if (code == 401 && response.count<SipWwwAuthenticate>() > 0) return response.get<SipWwwAuthenticate>(0);
  if (code == 407 && response.count<SipProxyAuthenticate>() > 0) return response.get<SipProxyAuthenticate>(0);
  return nullptr;
}

bool answerChallenge(SipCommand& request, StatusMsg& response, const SipAccount& account) {
  Sptr<SipAuthHeader> challenge = challengeOf(response);
  return challenge && vx::answerChallenge(request, *challenge, account.user, account.password);
}

}  // namespace vx::request
