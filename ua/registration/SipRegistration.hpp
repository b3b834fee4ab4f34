#pragma once
// SipRegistration: the REGISTER of one account and what its final responses mean. It builds
// and rebuilds the request (the Call-ID and the CSeq run on across rebuilds), answers one
// challenge per build, retries once with the registrar's Min-Expires after 423, and tells its
// owner what to do next. It holds no lock and starts no timer: the user agent does both.
#include <cstdint>

#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/message/RegisterMsg.hpp"
#include "sip/message/StatusMsg.hpp"
#include "ua/registration/RegistrationDefaults.hpp"
#include "ua/request/ChallengedRequest.hpp"
#include "ua/request/SipAccount.hpp"

namespace vx {

// Account states: 0 none, 1 registering, 2 registered, 3 failed.
enum RegistrationAccountState : std::int32_t {
  kRegistrationNone = 0,
  kRegistrationRegistering = 1,
  kRegistrationRegistered = 2,
  kRegistrationFailed = 3,
};

// The combined state over account 0 and, when it exists, account 1.
RegistrationAccountState combinedRegistrationState(RegistrationAccountState s0, bool hasAccount1,
                                                   RegistrationAccountState s1);

struct RegistrationSettings {
  SipAccount account;
  std::uint32_t interval = 3600;  // RegisterInterval
  // With method 0 and NAT active, the refresh also keeps the NAT binding open: it comes at
  // least every keepAliveSeconds.
  std::uint32_t portRefreshMethod = 1;
  bool natActive = false;
  std::uint32_t keepAliveSeconds = 0;
  std::uint32_t retryDelayMs = registration::kRetryDelayMs;  // a failed account tries again after this
};

class SipRegistration {
 public:
  struct Action {
    enum Kind {
      kNone,          // nothing to do (a provisional response)
      kSend,          // send request() again, as it now stands
      kRegistered,    // registered: refresh after refreshSeconds
      kFailed,        // failed with code and reason: try again later
      kUnregistered,  // the unregistration has its final answer
    };
    Kind kind = kNone;
    std::uint32_t refreshSeconds = 0;
    int code = 0;
    Data reason;
  };

  SipRegistration(std::uint16_t account, RegistrationSettings settings);

  // Builds a new request: registering (RegisterInterval, or the Min-Expires a 423 asked for)
  // or unregistering (Expires 0).
  Sptr<RegisterMsg> build(bool registering);
  Sptr<RegisterMsg> request() const { return Sptr<RegisterMsg>::cast(request_.request()); }

  // True for a response to the current request: same Call-ID, From tag and CSeq, and the same
  // To tag unless the request had none.
  bool matches(SipMsg& response) const;

  // What a final response to the current request means. `unregistering`: the request
  // removes the binding.
  Action onFinalResponse(StatusMsg& response, bool unregistering);

  // The granted time of a 200: the expires of the Contact that is ours, else the Expires
  // header, else the default.
  std::uint32_t grantedSeconds(StatusMsg& response) const;
  // The delay before the refresh of a grant.
  std::uint32_t refreshSeconds(std::uint32_t granted) const;

  const RegistrationSettings& settings() const { return settings_; }

 private:
  bool isOurContact(const SipUrl& url) const;

  const std::uint16_t account_;
  const RegistrationSettings settings_;
  ChallengedRequest request_;  // answers one challenge per build
  // Set after a 423: the expires the registrar asked for, and the one retry it allows.
  std::uint32_t minExpires_ = 0;
  bool briefRetried_ = false;
};

}  // namespace vx
