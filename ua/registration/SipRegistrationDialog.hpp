#pragma once
// SipRegistrationDialog: the registration of one account as a table of states, each with the
// state it reports and a handler for the three events: start (the first registration and each
// refresh or retry), stop (the unregistration at shutdown) and the final answer to the current
// REGISTER. The request itself and the meaning of each answer are SipRegistration's.
#include <cstdint>
#include <string>

#include "sip/message/StatusMsg.hpp"
#include "ua/registration/RegistrationHost.hpp"
#include "ua/registration/SipRegistration.hpp"

namespace vx {

class SipRegistrationDialog {
 public:
  enum StateId : int { kIdle, kRegistering, kRegistered, kFailed, kUnregistering, kStateCount };

  SipRegistrationDialog(RegistrationHost& host, RegistrationSettings settings);

  // Registers, or refreshes the binding. An account without a user has no registrar: it counts
  // as registered at once.
  void start();
  // Removes a binding that is or may be made; false when there is none to remove, so no answer
  // is to be waited for.
  bool stop();
  // True when the response answered the current REGISTER (and was handled).
  bool onResponse(StatusMsg& response);

  StateId state() const { return state_; }
  RegistrationAccountState reported() const;
  const char* stateName() const;
  std::int32_t errorCode() const { return errorCode_; }
  const std::string& errorDetails() const { return errorDetails_; }

 private:
  struct State {
    const char* name;
    RegistrationAccountState reported;
    void (SipRegistrationDialog::*start)();
    bool (SipRegistrationDialog::*stop)();
    void (SipRegistrationDialog::*answer)(const SipRegistration::Action&);
  };
  static const State kStates[kStateCount];

  void ignoreStart() {}
  bool ignoreStop() { return false; }
  void ignoreAnswer(const SipRegistration::Action&) {}
  void sendRegistering();
  bool sendUnregistering();
  void registeringAnswer(const SipRegistration::Action& action);
  void unregisteringAnswer(const SipRegistration::Action& action);

  // Moves to `next` with the error it reports; the host hears of a change of the reported state.
  void setState(StateId next, std::int32_t code, const std::string& details);
  void send();

  RegistrationHost& host_;
  const int account_;
  const bool hasRegistrar_;
  const std::uint32_t retryDelayMs_;
  SipRegistration registration_;
  StateId state_ = kIdle;
  std::int32_t errorCode_ = 0;
  std::string errorDetails_ = registration::kDetailsNotRegistered;
};

}  // namespace vx
