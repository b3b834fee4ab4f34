#pragma once
// What the control needs of the user agent.
#include <cstdint>
#include <memory>
#include <string>

#include "engineapi/Enums.hpp"
#include "engineapi/IVXSIPNotify.hpp"

namespace vx {

class IVXUserAgent {
 public:
  virtual ~IVXUserAgent() = default;

  // False on failure, after reporting through SetError; `page` names a configuration page to offer.
  virtual bool Initialize(tConfigurePage* page) = 0;
  virtual std::int32_t GetNumLines() = 0;
  virtual void SetSignals(bool on) = 0;
  virtual void SetNoRing(bool on) = 0;
  virtual bool Call(std::int32_t line, const std::string& address, std::int32_t flags, tMediaType media) = 0;
  virtual bool Dial(std::int32_t line, const std::string& digits) = 0;
  virtual bool Answer(std::int32_t line, tMediaType media) = 0;
  virtual bool Drop(std::int32_t line, std::int32_t reasonCode, const std::string& reason) = 0;
  virtual bool Ring(std::int32_t line, bool silent) = 0;
  // The reason code and text of the line's last disconnection.
  virtual std::int32_t DisconnectReasonCode(std::int32_t line) = 0;
  virtual std::string DisconnectReason(std::int32_t line) = 0;
  // The display name the line's calls go out with (empty: the account's).
  virtual void SetDisplayName(std::int32_t line, const std::string& name) = 0;
  virtual void SetMicroMute(std::int32_t line, bool muted) = 0;
  virtual void SetSpeakersMute(std::int32_t line, bool muted) = 0;
  virtual void SetUseAudioDevice(std::int32_t line, bool use) = 0;
  virtual void SetMusicOnHold(std::int32_t line, bool on) = 0;
  virtual bool GetLevelSpeakers(std::int32_t* level) = 0;
  virtual bool SetLevelSpeakers(std::int32_t level) = 0;
  virtual bool HasActiveCall() = 0;
  virtual void ConfigurationQuery(int code, void* data) = 0;
  virtual bool HandleNetworkChange() = 0;
  virtual void SetHandsetCallState(tCallStates state) = 0;
  // Registration: the state combined over the accounts, and per account (an account that does
  // not exist reads not registered, code 0 and "Account disabled").
  virtual tRegistrationStates RegistrationState() = 0;
  virtual tRegistrationStates RegistrationStateByAccount(std::int32_t account) = 0;
  virtual std::int32_t RegistrationStateErrorCode(std::int32_t account) = 0;
  virtual std::string RegistrationStateErrorDetails(std::int32_t account) = 0;
  // Presence: watch an address under an index (empty address: stop), the last state seen
  // there, and the user's own state sent to watchers. Instant messages: send UTF-8 text.
  virtual bool PresenceMonitor(std::int32_t index, const std::string& address) = 0;
  virtual bool GetPresenceState(std::int32_t index, tPresenceStates* state) = 0;
  virtual bool SetPresenceLocalState(tPresenceStates state) = 0;
  virtual tPresenceStates GetPresenceLocalState() = 0;
  virtual bool MessageSend(const std::string& address, const std::string& text) = 0;
  // Stops and joins the engine's threads: after it returns no notification reaches the control.
  virtual void Shutdown() = 0;

  // --- Media of a line's call, INFO and the line's account (false after SetError).
  virtual bool InfoSend(std::int32_t line, const std::string& contentType, const std::string& content) = 0;
  // The account the line's call uses (0 when the line has no call).
  virtual bool GetAccountOfLine(std::int32_t line, std::int32_t* account) = 0;
  virtual bool GetLevelMicro(std::int32_t* level) = 0;
  virtual bool SetLevelMicro(std::int32_t level) = 0;
  // `local`: to the sound device only, else also into the call.
  virtual bool Play(std::int32_t line, const std::string& file, bool local) = 0;
  virtual bool StopPlay(std::int32_t line) = 0;
  virtual bool PausePlay(std::int32_t line, bool pause) = 0;
  virtual bool Record(std::int32_t line, const std::string& file, std::int32_t format) = 0;
  virtual bool StopRecord(std::int32_t line) = 0;
  virtual bool PauseRecord(std::int32_t line, bool pause) = 0;
  // Lengths and intervals in ms; 0 stops.
  virtual bool MonitorSilence(std::int32_t line, std::int32_t lengthMs) = 0;
  virtual bool MonitorMicro(std::int32_t intervalMs) = 0;
  virtual bool MonitorSpeakers(std::int32_t intervalMs) = 0;
  virtual bool GenerateBeep(std::int32_t line, std::int32_t lengthMs) = 0;
  // Call features: false on failure, after reporting through SetError. Park and the pickups dial
  // the service's feature codes in front of the text; MediaMode changes take effect with UpdateCall.
  virtual bool Transfer(std::int32_t line, std::int32_t consultationLine) = 0;
  virtual bool BlindTransfer(std::int32_t line, const std::string& target) = 0;
  virtual bool Park(std::int32_t line, const std::string& text) = 0;
  virtual bool Pickup(std::int32_t line, const std::string& text, tMediaType media) = 0;
  virtual bool DirectedPickup(std::int32_t line, const std::string& text, tMediaType media) = 0;
  virtual bool GroupPickup(std::int32_t line, const std::string& text, tMediaType media) = 0;
  virtual bool Forward(std::int32_t line, const std::string& target) = 0;
  virtual bool SetMediaMode(std::int32_t line, tMediaType type, tMediaMode mode) = 0;
  virtual bool GetMediaMode(std::int32_t line, tMediaType type, tMediaMode* mode) = 0;
  virtual bool UpdateCall(std::int32_t line) = 0;
  virtual bool Conference(std::int32_t line, tMediaType media) = 0;
  virtual bool LocalConference(std::int32_t line, std::int32_t otherLine, bool join) = 0;
  // Server conferences: moves the call of `line` into the conference on `conferenceLine`; the
  // reads give the conference line a call belongs to (-1 for none) and whether it is a conference.
  virtual bool AddToConference(std::int32_t line, std::int32_t conferenceLine) = 0;
  virtual bool GetConferenceLineNo(std::int32_t line, std::int32_t* conferenceLine) = 0;
  virtual bool GetIsConference(std::int32_t line, bool* conference) = 0;
};

// Creates the user agent of this build: the SIP engine.
std::shared_ptr<IVXUserAgent> CreateUserAgent(IVXSIPNotify* notify);
// A user agent without the engine, for tests of the control alone: every network operation
// fails with ERROR_NOTSUPPORTED.
std::shared_ptr<IVXUserAgent> CreateUnavailableUserAgent(IVXSIPNotify* notify);

}  // namespace vx
