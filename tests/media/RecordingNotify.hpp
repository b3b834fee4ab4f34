/*
 * Records each notification it receives as one text line made of the method name and its numeric
 * or character arguments, for example "OnPhoneOffHook(0,1)", and appends it to a list guarded by a
 * mutex. A test compares what Take returns with the calls it expects. String arguments are left
 * out, so only the identifying numbers remain. Take returns the list and empties it in one locked
 * step, so each Take sees only what arrived since the one before.
 */
#pragma once
// A notification sink that writes each call as one line of text, for comparing with expected calls.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engineapi/IVXSIPNotify.hpp"

namespace vx::test {

// Overrides every callback of IVXSIPNotify, so a notification of any kind is recorded rather than
// lost.
class RecordingNotify final : public IVXSIPNotify {
 public:
  // std::exchange puts an empty vector in place under the lock, so a concurrent notification lands
  // either in this result or in the next one, never in both.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

  void SetError(std::int32_t code, const char*) override { add("SetError(%d)", code); }
  void OnNetworkChanged(bool reinit) override { add("OnNetworkChanged(%d)", reinit); }
  // Enum and bool arguments pass through varargs as integers, so states print as numbers and bools
  // print as 0 or 1.
  void OnCallStateChanged(std::int32_t line, tCallStates state) override { add("OnCallStateChanged(%d,%d)", line, state); }
  void OnRegistrationStateChanged(tRegistrationStates state) override { add("OnRegistrationStateChanged(%d)", state); }
  void OnRegistrationStateByAccountChanged(std::int32_t account, tRegistrationStates state) override {
    add("OnRegistrationStateByAccountChanged(%d,%d)", account, state);
  }
  void OnDTMF(std::int32_t line, char digit) override { add("OnDTMF(%d,%c)", line, digit); }
  // The three string arguments are not recorded; the line number alone identifies the call.
  void OnCallerId(std::int32_t line, const char*, const char*, const char*) override { add("OnCallerId(%d)", line); }
  void OnCalledId(std::int32_t line, const char*, const char*, const char*) override { add("OnCalledId(%d)", line); }
  void OnInfo(std::int32_t line, const char*, const char*) override { add("OnInfo(%d)", line); }
  void OnMediaMode(std::int32_t line, tMediaType type, tMediaMode mode) override {
    add("OnMediaMode(%d,%d,%d)", line, type, mode);
  }
  void OnMessage(const char*, const char*) override { add("OnMessage()"); }
  void OnPresenceStateChanged(std::int32_t index, tPresenceStates state) override {
    add("OnPresenceStateChanged(%d,%d)", index, state);
  }
  void OnMessagesWaiting(tMessagesWaitingType, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    add("OnMessagesWaiting()");
  }
  // The key is printed as a character, for example "OnPhoneKey(*)" for the star key.
  void OnPhoneKey(char key) override { add("OnPhoneKey(%c)", key); }
  void OnPhoneOffHook(std::int32_t line, bool offHook) override { add("OnPhoneOffHook(%d,%d)", line, offHook); }
  void OnPhoneFunctionKey(tHandsetFunctionKey key, std::int32_t data, bool pressed) override {
    add("OnPhoneFunctionKey(%d,%d,%d)", key, data, pressed);
  }
  void OnEndPlay(std::int32_t line) override { add("OnEndPlay(%d)", line); }
  void OnLevelMicro(std::int32_t level) override { add("OnLevelMicro(%d)", level); }
  void OnLevelSpeakers(std::int32_t level) override { add("OnLevelSpeakers(%d)", level); }
  void OnSilence(std::int32_t line) override { add("OnSilence(%d)", line); }
  void OnMicroMeter(std::int32_t level) override { add("OnMicroMeter(%d)", level); }
  void OnSpeakersMeter(std::int32_t level) override { add("OnSpeakersMeter(%d)", level); }
  void OnBalance(const char*) override { add("OnBalance()"); }
  void OnAlertInfo(std::int32_t line, const char*) override { add("OnAlertInfo(%d)", line); }
  void OnConference(std::int32_t line) override { add("OnConference(%d)", line); }
  void OnJoinConference(std::int32_t line, std::int32_t other) override { add("OnJoinConference(%d,%d)", line, other); }
  void OnUpdateCall(std::int32_t line) override { add("OnUpdateCall(%d)", line); }
  void ApplyLineAudioSettings(std::int32_t line) override { add("ApplyLineAudioSettings(%d)", line); }

 private:
  // The format attribute lets the compiler check each format against its arguments; the format is
  // argument 2 because the implicit this is argument 1.
  __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
    // Lines longer than 127 characters are cut short by vsnprintf. The text is formatted before
    // the lock is taken, so the lock is held only for the push.
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard lock(mutex_);
    calls_.push_back(text);
  }
  // Guards calls_, because notifications can come from a thread other than the one calling Take.
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace vx::test
