/*
 * Drives one account's registration through the states of kStates; each row names what start(),
 * stop() and a matched final answer do in that state. The host calls start() at first and each
 * time the refresh timer fires, stop() to unregister, and onResponse() for responses.
 * SipRegistration builds and judges the requests, and the dialog reports back through
 * RegistrationHost. An account without a user has no registrar and counts as registered at once.
 */
#include "ua/registration/SipRegistrationDialog.hpp"

#include <functional>

#include "runtime/log/Log.hpp"

namespace vx {

using registration::kLogChannel;

// state_ indexes this table directly. Unregistering reports none, like Idle, so ending an
// unregistration causes no registrationChanged() call.
const SipRegistrationDialog::State SipRegistrationDialog::kStates[kStateCount] = {
    {"Idle", kRegistrationNone, &SipRegistrationDialog::sendRegistering, &SipRegistrationDialog::ignoreStop,
     &SipRegistrationDialog::ignoreAnswer},
    {"Registering", kRegistrationRegistering, &SipRegistrationDialog::sendRegistering,
     &SipRegistrationDialog::sendUnregistering, &SipRegistrationDialog::registeringAnswer},
    {"Registered", kRegistrationRegistered, &SipRegistrationDialog::sendRegistering,
     &SipRegistrationDialog::sendUnregistering, &SipRegistrationDialog::registeringAnswer},
    // A failed account has no binding to remove.
    {"Failed", kRegistrationFailed, &SipRegistrationDialog::sendRegistering, &SipRegistrationDialog::ignoreStop,
     &SipRegistrationDialog::registeringAnswer},
    {"Unregistering", kRegistrationNone, &SipRegistrationDialog::ignoreStart, &SipRegistrationDialog::ignoreStop,
     &SipRegistrationDialog::unregisteringAnswer},
};

SipRegistrationDialog::SipRegistrationDialog(RegistrationHost& host, RegistrationSettings settings)
    : host_(host),
      account_(settings.account.index),
      hasRegistrar_(!settings.account.user.empty()),
      retryDelayMs_(settings.retryDelayMs),
      registration_(settings.account.index, std::move(settings)) {}

RegistrationAccountState SipRegistrationDialog::reported() const { return kStates[state_].reported; }
const char* SipRegistrationDialog::stateName() const { return kStates[state_].name; }

void SipRegistrationDialog::start() { std::invoke(kStates[state_].start, this); }
bool SipRegistrationDialog::stop() { return std::invoke(kStates[state_].stop, this); }

bool SipRegistrationDialog::onResponse(StatusMsg& response) {
  if (!registration_.matches(response)) return false;
  const SipRegistration::Action action = registration_.onFinalResponse(response, state_ == kUnregistering);
  // A provisional response is consumed without reaching the state's handler, yet it still counts
  // as ours because it matched.
  if (action.kind != SipRegistration::Action::kNone) std::invoke(kStates[state_].answer, this, action);
  return true;
}

void SipRegistrationDialog::setState(StateId next, std::int32_t code, const std::string& details) {
  // The error fields are updated even when the state stays the same.
  errorCode_ = code;
  errorDetails_ = details;
  if (next == state_) return;
  // The host hears only of changes in the reported state. For example, Registering to Failed
  // reports a change, while Unregistering to Idle does not.
  const bool reportChanges = kStates[next].reported != kStates[state_].reported;
  Log(kLogChannel, LOG_TRACE, "Account [%d] registration %s -> %s", account_, kStates[state_].name,
      kStates[next].name);
  state_ = next;
  if (reportChanges) host_.registrationChanged(account_);
}

void SipRegistrationDialog::send() { host_.sendRegister(account_, registration_.request()); }

void SipRegistrationDialog::sendRegistering() {
  if (!hasRegistrar_) {
    setState(kRegistered, 0, "");
    return;
  }
  registration_.build(true);
  // A refresh keeps the account registered while it goes.
  if (state_ != kRegistered) setState(kRegistering, 0, "");
  send();
}

bool SipRegistrationDialog::sendUnregistering() {
  if (!hasRegistrar_) return false;
  registration_.build(false);
  // The details are set before the answer arrives, and unregisteringAnswer carries them into Idle.
  setState(kUnregistering, 0, registration::kDetailsNoLongerRegistered);
  send();
  return true;
}

void SipRegistrationDialog::registeringAnswer(const SipRegistration::Action& action) {
  switch (action.kind) {
    case SipRegistration::Action::kSend:
      if (state_ != kRegistered) setState(kRegistering, 0, "");
      send();
      return;
    case SipRegistration::Action::kRegistered:
      // The refresh delay is converted from seconds to milliseconds. When the timer fires, start()
      // in Registered sends a refresh without leaving that state.
      host_.startRefresh(account_, action.refreshSeconds * 1000);
      setState(kRegistered, 0, "");
      return;
    case SipRegistration::Action::kFailed:
      setState(kFailed, action.code, action.reason.str());
      // Failed's start is sendRegistering, so the timer brings a new attempt after retryDelayMs_.
      host_.startRefresh(account_, retryDelayMs_);
      return;
    default:
      return;
  }
}

void SipRegistrationDialog::unregisteringAnswer(const SipRegistration::Action& action) {
  if (action.kind == SipRegistration::Action::kSend) {
    send();
    return;
  }
  // Every final answer, a failure code included, ends in Idle with the error set by
  // sendUnregistering still in place.
  setState(kIdle, errorCode_, errorDetails_);
  host_.unregistered(account_);
}

}  // namespace vx
