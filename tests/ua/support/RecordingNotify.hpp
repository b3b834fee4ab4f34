/*
 * Implements the notification interface by appending each reported event, under one mutex, to a
 * list for its kind, and hands tests copies of those lists plus waits that poll them. Callbacks
 * run on whatever thread the user agent reports from. Each getter takes a snapshot under the lock,
 * and each wait takes a fresh snapshot on every poll through waitFor. No list is ever cleared, so
 * every getter and wait sees the whole history since construction; the caller name alone is
 * overwritten. Callbacks the tests never check have empty bodies.
 */
#pragma once
// An IVXSIPNotify that records what the user agent reports, for tests to wait on.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engineapi/IVXSIPNotify.hpp"
#include "tests/runtime/thread/WaitFor.hpp"

namespace vx::test {

class RecordingNotify : public IVXSIPNotify {
 public:
  virtual ~RecordingNotify() = default;  // a benchmark's notify adds to it
  struct Error {
    std::int32_t code;
    std::string text;
  };
  struct Waiting {
    tMessagesWaitingType type;
    std::int32_t urgentRead, urgentUnread, read, unread;
    // The defaulted comparison checks all five fields, so a test can compare a whole expected
    // report against an entry.
    bool operator==(const Waiting&) const = default;
  };
  struct Message {
    std::string from;
    std::string text;
  };

  // These are the reports of the combined registration state, in arrival order; the per-account
  // reports are kept apart in byAccount.
  std::vector<tRegistrationStates> combined() {
    std::lock_guard guard(lock_);
    return combined_;
  }
  std::vector<std::pair<std::int32_t, tRegistrationStates>> byAccount() {
    std::lock_guard guard(lock_);
    return byAccount_;
  }
  std::vector<Error> errors() {
    std::lock_guard guard(lock_);
    return errors_;
  }
  // Call states reported for a line, in order.
  std::vector<tCallStates> callStates(std::int32_t line = 0) {
    std::lock_guard guard(lock_);
    // This filters the one shared list of (line, state) pairs, keeping their order; a line that
    // never reported gives an empty vector.
    std::vector<tCallStates> states;
    for (auto& [l, s] : callStates_) {
      if (l == line) states.push_back(s);
    }
    return states;
  }
  // The wait holds only while the latest state for the line equals `state`. If a line reports A
  // and then B before a poll, waiting for A fails until the limit.
  bool waitForCallState(tCallStates state, std::int32_t line = 0, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitFor([&] {
      auto states = callStates(line);
      return !states.empty() && states.back() == state;
    }, limit);
  }
  std::string digits() {
    std::lock_guard guard(lock_);
    return digits_;
  }
  std::vector<std::pair<std::string, std::string>> infos() {
    std::lock_guard guard(lock_);
    return infos_;
  }
  std::string callerName() {
    std::lock_guard guard(lock_);
    return callerName_;
  }
  // Matches are counted across the whole history, so nth = 2 waits for the second time the account
  // reached the state. For example, with (0,A),(1,A),(0,B),(0,A), account 0 and state A count 2.
  bool waitForAccountState(std::int32_t account, tRegistrationStates state, std::size_t nth = 1,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitFor([&] {
      std::size_t seen = 0;
      // The comparison adds 1 for a matching pair and 0 otherwise.
      for (auto& [a, s] : byAccount()) seen += a == account && s == state;
      return seen >= nth;
    }, limit);
  }

  std::vector<Waiting> waiting() {
    std::lock_guard guard(lock_);
    return waiting_;
  }
  std::vector<std::pair<std::int32_t, tPresenceStates>> presence() {
    std::lock_guard guard(lock_);
    return presence_;
  }
  std::vector<Message> messages() {
    std::lock_guard guard(lock_);
    return messages_;
  }

  void SetError(std::int32_t code, const char* text) override {
    std::lock_guard guard(lock_);
    // A null text is stored as an empty string, because building a std::string from a null pointer
    // is undefined.
    errors_.push_back({code, text ? text : ""});
  }
  void OnRegistrationStateChanged(tRegistrationStates state) override {
    std::lock_guard guard(lock_);
    combined_.push_back(state);
  }
  void OnRegistrationStateByAccountChanged(std::int32_t account, tRegistrationStates state) override {
    std::lock_guard guard(lock_);
    byAccount_.emplace_back(account, state);
  }
  void OnNetworkChanged(bool) override {}
  void OnCallStateChanged(std::int32_t line, tCallStates state) override {
    std::lock_guard guard(lock_);
    callStates_.emplace_back(line, state);
  }
  void OnDTMF(std::int32_t, char digit) override {
    std::lock_guard guard(lock_);
    // Digits from every line go into one string in arrival order; two reports '1' then '2' give
    // "12".
    digits_ += digit;
  }
  void OnCallerId(std::int32_t line, const char* name, const char* url, const char*) override {
    std::lock_guard guard(lock_);
    // Only the latest caller name is kept, across all lines, while every URL is kept with its
    // line.
    callerName_ = name ? name : "";
    callerUrls_.emplace_back(line, url ? url : "");
  }
  void OnCalledId(std::int32_t, const char*, const char*, const char*) override {}
  void OnInfo(std::int32_t, const char* type, const char* content) override {
    std::lock_guard guard(lock_);
    infos_.emplace_back(type ? type : "", content ? content : "");
  }
  void OnMediaMode(std::int32_t line, tMediaType type, tMediaMode mode) override {
    std::lock_guard guard(lock_);
    // The line, the media type and the mode are all kept, so a test can compare whole
    // MediaModeChange values.
    mediaModes_.push_back({line, type, mode});
  }
  void OnMessage(const char* from, const char* text) override {
    std::lock_guard guard(lock_);
    messages_.push_back({from ? from : "", text ? text : ""});
  }
  void OnPresenceStateChanged(std::int32_t index, tPresenceStates state) override {
    std::lock_guard guard(lock_);
    presence_.emplace_back(index, state);
  }
  void OnMessagesWaiting(tMessagesWaitingType type, std::int32_t urgentRead, std::int32_t urgentUnread,
                         std::int32_t read, std::int32_t unread) override {
    std::lock_guard guard(lock_);
    waiting_.push_back({type, urgentRead, urgentUnread, read, unread});
  }
  void OnPhoneKey(char) override {}
  void OnPhoneOffHook(std::int32_t, bool) override {}
  void OnPhoneFunctionKey(tHandsetFunctionKey, std::int32_t, bool) override {}
  void OnEndPlay(std::int32_t) override {}
  void OnLevelMicro(std::int32_t) override {}
  void OnLevelSpeakers(std::int32_t) override {}
  void OnSilence(std::int32_t) override {}
  void OnMicroMeter(std::int32_t) override {}
  void OnSpeakersMeter(std::int32_t) override {}
  void OnBalance(const char*) override {}
  void OnAlertInfo(std::int32_t, const char*) override {}
  void OnConference(std::int32_t line) override {
    std::lock_guard guard(lock_);
    conferences_.push_back(line);
  }
  void OnJoinConference(std::int32_t line, std::int32_t conferenceLine) override {
    std::lock_guard guard(lock_);
    joins_.emplace_back(line, conferenceLine);
  }
  void OnUpdateCall(std::int32_t line) override {
    std::lock_guard guard(lock_);
    updates_.push_back(line);
  }

  // Call features: the media modes the peer set, the lines whose update ended, the caller URLs per line.
  struct MediaModeChange {
    std::int32_t line;
    tMediaType type;
    tMediaMode mode;
    // The defaulted comparison checks the line, the type and the mode together.
    bool operator==(const MediaModeChange&) const = default;
  };
  std::vector<MediaModeChange> mediaModes() {
    std::lock_guard guard(lock_);
    return mediaModes_;
  }
  std::vector<std::int32_t> updates() {
    std::lock_guard guard(lock_);
    return updates_;
  }
  std::vector<std::pair<std::int32_t, std::string>> callerUrls() {
    std::lock_guard guard(lock_);
    return callerUrls_;
  }
  // Server conferences: the lines that became conferences, the (line, conference line) joins.
  std::vector<std::int32_t> conferences() {
    std::lock_guard guard(lock_);
    return conferences_;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> joins() {
    std::lock_guard guard(lock_);
    return joins_;
  }
  void ApplyLineAudioSettings(std::int32_t) override {}

 private:
  // This mutex guards every member below it; each callback and each getter holds it for its whole
  // body.
  std::mutex lock_;
  std::vector<tRegistrationStates> combined_;
  std::vector<std::pair<std::int32_t, tRegistrationStates>> byAccount_;
  std::vector<Error> errors_;
  std::vector<Waiting> waiting_;
  std::vector<std::pair<std::int32_t, tPresenceStates>> presence_;
  std::vector<Message> messages_;
  std::vector<std::pair<std::int32_t, tCallStates>> callStates_;
  std::string digits_;
  std::vector<MediaModeChange> mediaModes_;
  std::vector<std::int32_t> updates_;
  std::vector<std::pair<std::int32_t, std::string>> callerUrls_;
  std::vector<std::pair<std::string, std::string>> infos_;
  std::vector<std::int32_t> conferences_;
  std::vector<std::pair<std::int32_t, std::int32_t>> joins_;
  std::string callerName_;
};

}  // namespace vx::test
