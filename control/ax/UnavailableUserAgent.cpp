// The user agent without the SIP engine, for tests of the control alone: every operation that would act on the
// network fails with ERROR_NOTSUPPORTED, so a host sees why nothing happens.
#include "engineapi/VXUserAgent.hpp"

namespace vx {
namespace {

// The reason fail() posts with ERROR_NOTSUPPORTED; RegistrationStateErrorDetails returns the same
// text, so both paths explain the same thing.
constexpr const char* kNotAvailable = "The SIP engine is not available in this build.";
// What GetNumLines reports: this agent has no lines.
constexpr std::int32_t kLines = 0;

// Implements the whole IVXUserAgent interface without an engine. Operations that return a success
// flag go through fail(). Setters that only take a preference do nothing. Queries that return a
// value directly give fixed empty results (not registered, no active call, code 0, empty text) and
// raise no error.
class UnavailableUserAgent : public IVXUserAgent {
 public:
  // The notify interface is not owned. fail() calls it on each refused operation, so it has to
  // stay valid for as long as this agent is used.
  explicit UnavailableUserAgent(IVXSIPNotify* notify) : notify_(notify) {}

  // Writes CONFIGUREPAGE_NONE before refusing, so the caller's out-parameter holds a defined value
  // even though initialization fails.
  bool Initialize(tConfigurePage* page) override {
    *page = CONFIGUREPAGE_NONE;
    return fail();
  }
  std::int32_t GetNumLines() override { return kLines; }
  void SetSignals(bool) override {}
  void SetNoRing(bool) override {}
  bool Call(std::int32_t, const std::string&, std::int32_t, tMediaType) override { return fail(); }
  bool Dial(std::int32_t, const std::string&) override { return fail(); }
  bool Answer(std::int32_t, tMediaType) override { return fail(); }
  bool Drop(std::int32_t, std::int32_t, const std::string&) override { return fail(); }
  bool Ring(std::int32_t, bool) override { return fail(); }
  // Returns 0 and an empty reason without calling fail(): with no calls there is no disconnect to
  // describe.
  std::int32_t DisconnectReasonCode(std::int32_t) override { return 0; }
  std::string DisconnectReason(std::int32_t) override { return {}; }
  void SetDisplayName(std::int32_t, const std::string&) override {}
  void SetMicroMute(std::int32_t, bool) override {}
  void SetSpeakersMute(std::int32_t, bool) override {}
  void SetUseAudioDevice(std::int32_t, bool) override {}
  void SetMusicOnHold(std::int32_t, bool) override {}
  bool GetLevelSpeakers(std::int32_t*) override { return fail(); }
  bool SetLevelSpeakers(std::int32_t) override { return fail(); }
  // False without an error report; no call can ever be active here.
  bool HasActiveCall() override { return false; }
  void ConfigurationQuery(int, void*) override {}
  bool HandleNetworkChange() override { return false; }
  void SetHandsetCallState(tCallStates) override {}
  // Both registration queries report NOTREGISTERED with error code 0. The explanation comes from
  // RegistrationStateErrorDetails.
  tRegistrationStates RegistrationState() override { return REGISTRATIONSTATE_NOTREGISTERED; }
  tRegistrationStates RegistrationStateByAccount(std::int32_t) override { return REGISTRATIONSTATE_NOTREGISTERED; }
  std::int32_t RegistrationStateErrorCode(std::int32_t) override { return 0; }
  // Hands back the same text fail() posts, so a host that asks why registration never happens gets
  // the reason.
  std::string RegistrationStateErrorDetails(std::int32_t) override { return kNotAvailable; }
  bool PresenceMonitor(std::int32_t, const std::string&) override { return fail(); }
  bool GetPresenceState(std::int32_t, tPresenceStates*) override { return fail(); }
  bool SetPresenceLocalState(tPresenceStates) override { return fail(); }
  // Returns PRESENCESTATE_UNDEFINED quietly, unlike SetPresenceLocalState, which reports through
  // fail().
  tPresenceStates GetPresenceLocalState() override { return PRESENCESTATE_UNDEFINED; }
  bool MessageSend(const std::string&, const std::string&) override { return fail(); }
  // Nothing was started, so there is nothing to stop; no error is posted.
  void Shutdown() override {}
  bool InfoSend(std::int32_t, const std::string&, const std::string&) override { return fail(); }
  bool GetAccountOfLine(std::int32_t, std::int32_t*) override { return fail(); }
  bool GetLevelMicro(std::int32_t*) override { return fail(); }
  bool SetLevelMicro(std::int32_t) override { return fail(); }
  bool Play(std::int32_t, const std::string&, bool) override { return fail(); }
  bool StopPlay(std::int32_t) override { return fail(); }
  bool PausePlay(std::int32_t, bool) override { return fail(); }
  bool Record(std::int32_t, const std::string&, std::int32_t) override { return fail(); }
  bool StopRecord(std::int32_t) override { return fail(); }
  bool PauseRecord(std::int32_t, bool) override { return fail(); }
  bool MonitorSilence(std::int32_t, std::int32_t) override { return fail(); }
  bool MonitorMicro(std::int32_t) override { return fail(); }
  bool MonitorSpeakers(std::int32_t) override { return fail(); }
  bool GenerateBeep(std::int32_t, std::int32_t) override { return fail(); }
  bool Transfer(std::int32_t, std::int32_t) override { return fail(); }
  bool BlindTransfer(std::int32_t, const std::string&) override { return fail(); }
  bool Park(std::int32_t, const std::string&) override { return fail(); }
  bool Pickup(std::int32_t, const std::string&, tMediaType) override { return fail(); }
  bool DirectedPickup(std::int32_t, const std::string&, tMediaType) override { return fail(); }
  bool GroupPickup(std::int32_t, const std::string&, tMediaType) override { return fail(); }
  bool Forward(std::int32_t, const std::string&) override { return fail(); }
  bool SetMediaMode(std::int32_t, tMediaType, tMediaMode) override { return fail(); }
  bool GetMediaMode(std::int32_t, tMediaType, tMediaMode*) override { return fail(); }
  bool UpdateCall(std::int32_t) override { return fail(); }
  bool Conference(std::int32_t, tMediaType) override { return fail(); }
  bool LocalConference(std::int32_t, std::int32_t, bool) override { return fail(); }
  bool AddToConference(std::int32_t, std::int32_t) override { return fail(); }
  bool GetConferenceLineNo(std::int32_t, std::int32_t*) override { return fail(); }
  bool GetIsConference(std::int32_t, bool*) override { return fail(); }

 private:
  // Posts ERROR_NOTSUPPORTED with kNotAvailable and returns false. Each refusing override is then
  // just `return fail();`, and the host gets both a false result and an error report.
  bool fail() {
    notify_->SetError(ERROR_NOTSUPPORTED, kNotAvailable);
    return false;
  }
  IVXSIPNotify* notify_;
};

}  // namespace

// Same signature as CreateUserAgent, so a host takes either agent through IVXUserAgent. The notify
// pointer is passed through without transferring ownership.
std::shared_ptr<IVXUserAgent> CreateUnavailableUserAgent(IVXSIPNotify* notify) {
  return std::make_shared<UnavailableUserAgent>(notify);
}

}  // namespace vx
