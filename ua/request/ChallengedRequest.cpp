/*
 * Keeps the current request and whether its one challenge answer is spent: start resets that, and
 * a successful answer makes the next transaction current.
 */
#include "ua/request/ChallengedRequest.hpp"

#include "sip/header/SipNameAddr.hpp"
#include "ua/request/RequestBuilder.hpp"

namespace vx {

void ChallengedRequest::start(const Sptr<SipCommand>& request) {
  request_ = request;
  answered_ = false;
}

Sptr<SipCommand> ChallengedRequest::answer(StatusMsg& response, const SipAccount& account, ToTag toTag) {
  // A later challenge to an answered request gets null, which ends the exchange.
  if (answered_ || !request_ || !request::challengeOf(response)) return nullptr;
  Sptr<SipCommand> next = request::nextTransaction(*request_);
  if (toTag == ToTag::kDrop) next->get<SipTo>()->removeParam("tag");
  if (!request::answerChallenge(*next, response, account)) return nullptr;
  answered_ = true;
  request_ = next;
  return next;
}

}  // namespace vx
