#pragma once
// The parts every request of an account shares, built in one place: the top Via (this side's
// public address, a new branch, rport when asked for), the Contact, the User-Agent, the next
// transaction of a request, and the answer to a 401 or 407 challenge.
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "ua/request/SipAccount.hpp"

namespace vx {

class SipAuthHeader;

namespace request {

// The top Via at the account's public address with a new branch (and an empty rport when set).
void setLocalVia(SipMsg& request, const SipAccount& account);

// The one Contact of the message: the account's user at its public address, marked with the
// transport.
void setContact(SipMsg& message, const SipAccount& account);

// Adds the User-Agent header when the account has one.
void addUserAgent(SipMsg& request, const SipAccount& account);

// The request as a new transaction: a copy (the transaction layer keeps the one sent) with a
// new branch and the next CSeq, on the same account.
Sptr<SipCommand> nextTransaction(const SipCommand& request);

// The challenge of a 401 (WWW-Authenticate) or 407 (Proxy-Authenticate); null for another code
// or a response without one.
Sptr<SipAuthHeader> challengeOf(StatusMsg& response);

// Gives the request credentials answering the response's challenge; false, and the request
// unchanged, when there is no challenge or it cannot be answered.
bool answerChallenge(SipCommand& request, StatusMsg& response, const SipAccount& account);

}  // namespace request
}  // namespace vx
