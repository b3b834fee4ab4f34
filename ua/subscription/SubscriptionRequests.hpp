#pragma once
// The request rules the subscription dialogs and instant messages share.
#include <optional>

#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "ua/subscription/SubscriptionContext.hpp"

namespace vx::subscription {

// A new SUBSCRIBE from the account to the target for the event, accepting the given types.
Sptr<SipCommand> newSubscribe(const SipAccount& account, const SipUrl& target, const char* event,
                              std::initializer_list<const char*> accept);

// True for a response to the request's current transaction: Call-ID, From tag and CSeq.
bool answers(const SipCommand& request, const SipMsg& response);

// True when the NOTIFY ends the subscription (Subscription-State terminated, or Expires 0);
// `reason` gets the reason parameter.
bool terminates(const SipMsg& notify, Data* reason = nullptr);

// Expires of a message as seconds; nothing when absent or not a number.
std::optional<std::uint32_t> expiresOf(const SipMsg& msg);
void setExpires(SipMsg& msg, std::uint32_t seconds);

// An address given by the host: "#0" or "#1" in front chooses the account (0 otherwise);
// a full sip: URL stays, "user@host" gains "sip:", a bare number or name goes to the
// account's domain. Nothing when the address gives no URL.
struct Target {
  int account = 0;
  Sptr<SipUrl> url;
};
std::optional<Target> targetOf(const Data& address, SubscriptionContext& context);

}  // namespace vx::subscription
