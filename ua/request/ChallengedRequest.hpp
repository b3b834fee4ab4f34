#pragma once
// ChallengedRequest: a request a dialog sends, with the one challenge answer it is allowed. A
// refused password must not make a loop with the server, so each new request answers at most
// one 401 or 407, in a new transaction.
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "ua/request/SipAccount.hpp"

namespace vx {

class ChallengedRequest {
 public:
  // What a retry does with the To tag: a request outside a dialog has none to keep.
  enum class ToTag { kKeep, kDrop };

  // A new request: it may answer one challenge again.
  void start(const Sptr<SipCommand>& request);

  // The next transaction answering the response's challenge, which becomes the current request;
  // null when this request already answered one, or the challenge cannot be answered.
  Sptr<SipCommand> answer(StatusMsg& response, const SipAccount& account, ToTag toTag);

  const Sptr<SipCommand>& request() const { return request_; }
  bool challengeAnswered() const { return answered_; }
  explicit operator bool() const { return static_cast<bool>(request_); }

 private:
  Sptr<SipCommand> request_;
  bool answered_ = false;
};

}  // namespace vx
