/*
 * Fixture for the control tests. Each test gets a new CVXSIP whose user-agent factory makes a
 * FakeUserAgent, and a RecordingSink advised on it that keeps every event with the thread it ran
 * on. FakeUserAgent::current points to the latest fake, so a test can script its answers (lines,
 * levels, registration, Initialize failures) and read back its calls as "Name(arguments)" strings.
 * SetUp installs the factory before creating the control. TearDown dispatches what is still
 * queued, releases control and sink, and only then clears the factory and the current fake. invoke
 * drives members by name as a host would.
 */
#pragma once
// A control created in-process on the test's thread, with a recording event sink and a
// scriptable user agent.
#include <array>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "control/ax/CVXSIP.hpp"
#include "platform/com/ComObject.hpp"
#include "platform/messages/MessageQueue.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx::test {

// One raised event: its dispatch id, the arguments as the sink received them, and the thread it
// ran on, which tests compare with the host's.
struct SeenEvent {
  DISPID dispid;
  std::vector<Variant> args;
  std::thread::id thread;
};

// Records every event it receives; may run an action inside a handler.
class RecordingSink final : public ComObject<IDispatch> {
 public:
  RecordingSink() : ComObject(IID_IDispatch, 0) {}
  HRESULT GetIDsOfNames(const std::string&, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // The event is recorded before onEvent runs, so a handler that destroys or releases the control
  // still leaves its own event counted. events has no lock, and the tests read it after
  // dispatching on the host thread.
  HRESULT Invoke(DISPID dispid, WORD, std::vector<Variant>& args, Variant*) override {
    events.push_back({dispid, args, std::this_thread::get_id()});
    if (onEvent) onEvent(dispid);
    return S_OK;
  }

  std::vector<SeenEvent> events;
  // Optional action run after each event is recorded. Tests use it to re-enter the control from
  // inside a handler.
  std::function<void(DISPID)> onEvent;
};

// A user agent whose answers the test sets and whose calls it reads back.
class FakeUserAgent final : public IVXUserAgent {
 public:
  // The fake made by the latest Create, reached here because the control holds its own shared_ptr
  // to it. TearDown resets it.
  static inline std::shared_ptr<FakeUserAgent> current;
  static std::shared_ptr<IVXUserAgent> Create(IVXSIPNotify* notify) {
    // Each Create replaces current, so after a second Initialize current is the new agent; one
    // test checks that the pointer changes.
    current = std::make_shared<FakeUserAgent>();
    current->notify = notify;
    return current;
  }

  // Fails the first failuresBeforeSuccess calls on this agent. Each failure writes failurePage to
  // *page and reports ERROR_INVALIDSIPURL with the text "bad address" through notify. With 0 the
  // first call succeeds; with 1 the first call fails and a second call on the same agent would
  // succeed.
  bool Initialize(tConfigurePage* page) override {
    ++initializeCalls;
    if (initializeCalls > failuresBeforeSuccess) return true;
    *page = failurePage;
    notify->SetError(ERROR_INVALIDSIPURL, "bad address");
    return false;
  }
  std::int32_t GetNumLines() override { return lines; }
  void SetSignals(bool on) override { signals = on; }
  void SetNoRing(bool on) override { noRing = on; }
  bool Call(std::int32_t line, const std::string& address, std::int32_t, tMediaType) override {
    log.push_back("Call(" + std::to_string(line) + "," + address + ")");
    return true;
  }
  bool Dial(std::int32_t line, const std::string& digits) override {
    log.push_back("Dial(" + std::to_string(line) + "," + digits + ")");
    return true;
  }
  bool Answer(std::int32_t line, tMediaType media) override {
    log.push_back("Answer(" + std::to_string(line) + "," + std::to_string(media) + ")");
    return true;
  }
  bool Drop(std::int32_t line, std::int32_t code, const std::string&) override {
    log.push_back("Drop(" + std::to_string(line) + "," + std::to_string(code) + ")");
    return true;
  }
  bool Ring(std::int32_t line, bool silent) override {
    log.push_back("Ring(" + std::to_string(line) + "," + std::to_string(silent) + ")");
    return true;
  }
  // Fixed answers that the tests compare: code 486 with its reason text.
  std::int32_t DisconnectReasonCode(std::int32_t) override { return 486; }
  std::string DisconnectReason(std::int32_t) override { return "Busy Here"; }
  void SetDisplayName(std::int32_t line, const std::string& name) override {
    log.push_back("DisplayName(" + std::to_string(line) + "," + name + ")");
  }
  void SetMicroMute(std::int32_t line, bool muted) override {
    log.push_back("Micro(" + std::to_string(line) + "," + std::to_string(muted) + ")");
  }
  void SetSpeakersMute(std::int32_t, bool) override {}
  void SetUseAudioDevice(std::int32_t line, bool use) override {
    audioDevice.push_back(std::to_string(line) + "=" + std::to_string(use));
  }
  void SetMusicOnHold(std::int32_t, bool) override {}
  // Reads the level that tests set directly or that SetLevelSpeakers stored.
  bool GetLevelSpeakers(std::int32_t* level) override {
    *level = speakers;
    return true;
  }
  bool SetLevelSpeakers(std::int32_t level) override {
    speakers = level;
    return true;
  }
  bool HasActiveCall() override { return false; }
  void ConfigurationQuery(int, void*) override {}
  bool HandleNetworkChange() override { return false; }
  void SetHandsetCallState(tCallStates state) override { handsetStates.push_back(state); }
  tRegistrationStates RegistrationState() override { return combinedState; }
  // at() throws for any account other than 0 or 1, the size of the arrays.
  tRegistrationStates RegistrationStateByAccount(std::int32_t account) override { return accountStates.at(account); }
  std::int32_t RegistrationStateErrorCode(std::int32_t account) override { return errorCodes.at(account); }
  std::string RegistrationStateErrorDetails(std::int32_t account) override { return errorDetails.at(account); }
  bool PresenceMonitor(std::int32_t index, const std::string& address) override {
    log.push_back("PresenceMonitor(" + std::to_string(index) + "," + address + ")");
    return true;
  }
  // Always gives presenceState but reports success only for index 0.
  bool GetPresenceState(std::int32_t index, tPresenceStates* state) override {
    *state = presenceState;
    return index == 0;
  }
  bool SetPresenceLocalState(tPresenceStates state) override {
    localState = state;
    return true;
  }
  tPresenceStates GetPresenceLocalState() override { return localState; }
  bool MessageSend(const std::string& address, const std::string& text) override {
    // Logs the length of the text, not the text itself.
    log.push_back("MessageSend(" + address + "," + std::to_string(text.size()) + ")");
    return true;
  }
  void Shutdown() override { shutDown = true; }
  // Media of a line's call, INFO and the line's account: logged as "Name(arguments)".
  bool InfoSend(std::int32_t line, const std::string& type, const std::string& content) override {
    return record("InfoSend(" + std::to_string(line) + "," + type + "," + std::to_string(content.size()) + ")");
  }
  bool GetAccountOfLine(std::int32_t line, std::int32_t* account) override {
    *account = line == 1 ? 1 : 0;
    return true;
  }
  bool GetLevelMicro(std::int32_t* level) override {
    *level = micro;
    return true;
  }
  bool SetLevelMicro(std::int32_t level) override {
    micro = level;
    return true;
  }
  bool Play(std::int32_t line, const std::string& file, bool local) override {
    return record("Play(" + std::to_string(line) + "," + file + "," + std::to_string(local) + ")");
  }
  bool StopPlay(std::int32_t line) override { return record("StopPlay(" + std::to_string(line) + ")"); }
  bool PausePlay(std::int32_t line, bool pause) override {
    return record("PausePlay(" + std::to_string(line) + "," + std::to_string(pause) + ")");
  }
  bool Record(std::int32_t line, const std::string& file, std::int32_t format) override {
    return record("Record(" + std::to_string(line) + "," + file + "," + std::to_string(format) + ")");
  }
  bool StopRecord(std::int32_t line) override { return record("StopRecord(" + std::to_string(line) + ")"); }
  bool PauseRecord(std::int32_t line, bool pause) override {
    return record("PauseRecord(" + std::to_string(line) + "," + std::to_string(pause) + ")");
  }
  bool MonitorSilence(std::int32_t line, std::int32_t ms) override {
    return record("MonitorSilence(" + std::to_string(line) + "," + std::to_string(ms) + ")");
  }
  bool MonitorMicro(std::int32_t ms) override { return record("MonitorMicro(" + std::to_string(ms) + ")"); }
  bool MonitorSpeakers(std::int32_t ms) override { return record("MonitorSpeakers(" + std::to_string(ms) + ")"); }
  bool GenerateBeep(std::int32_t line, std::int32_t ms) override {
    return record("GenerateBeep(" + std::to_string(line) + "," + std::to_string(ms) + ")");
  }
  // Appends to log and returns true, so every call logged this way reports success.
  bool record(std::string entry) {
    log.push_back(std::move(entry));
    return true;
  }
  std::int32_t micro = 0;
  std::vector<std::string> audioDevice;  // "line=use" for each SetUseAudioDevice
  bool Transfer(std::int32_t line, std::int32_t other) override {
    return logged("Transfer(" + std::to_string(line) + "," + std::to_string(other) + ")");
  }
  bool BlindTransfer(std::int32_t line, const std::string& to) override {
    return logged("BlindTransfer(" + std::to_string(line) + "," + to + ")");
  }
  bool Park(std::int32_t line, const std::string& text) override {
    return logged("Park(" + std::to_string(line) + "," + text + ")");
  }
  bool Pickup(std::int32_t line, const std::string& text, tMediaType) override {
    return logged("Pickup(" + std::to_string(line) + "," + text + ")");
  }
  bool DirectedPickup(std::int32_t line, const std::string& text, tMediaType) override {
    return logged("DirectedPickup(" + std::to_string(line) + "," + text + ")");
  }
  bool GroupPickup(std::int32_t line, const std::string& text, tMediaType) override {
    return logged("GroupPickup(" + std::to_string(line) + "," + text + ")");
  }
  bool Forward(std::int32_t line, const std::string& to) override {
    return logged("Forward(" + std::to_string(line) + "," + to + ")");
  }
  bool SetMediaMode(std::int32_t line, tMediaType type, tMediaMode mode) override {
    return logged("MediaMode(" + std::to_string(line) + "," + std::to_string(type) + "," + std::to_string(mode) + ")");
  }
  bool GetMediaMode(std::int32_t, tMediaType, tMediaMode* mode) override {
    *mode = MEDIAMODE_SENDONLY;
    return true;
  }
  bool UpdateCall(std::int32_t line) override { return logged("UpdateCall(" + std::to_string(line) + ")"); }
  bool Conference(std::int32_t line, tMediaType) override {
    return logged("Conference(" + std::to_string(line) + ")");
  }
  bool LocalConference(std::int32_t line, std::int32_t other, bool join) override {
    return logged("LocalConference(" + std::to_string(line) + "," + std::to_string(other) + "," +
                  std::to_string(join) + ")");
  }
  bool AddToConference(std::int32_t line, std::int32_t conferenceLine) override {
    return logged("AddToConference(" + std::to_string(line) + "," + std::to_string(conferenceLine) + ")");
  }
  bool GetConferenceLineNo(std::int32_t line, std::int32_t* conferenceLine) override {
    *conferenceLine = 1;
    return logged("ConferenceLineNo(" + std::to_string(line) + ")");
  }
  bool GetIsConference(std::int32_t line, bool* conference) override {
    *conference = true;
    return logged("IsConference(" + std::to_string(line) + ")");
  }
  // Same as record: logs and reports success.
  bool logged(std::string entry) {
    log.push_back(std::move(entry));
    return true;
  }

  // The control's notify interface given to Create; Initialize reports its failure through it.
  IVXSIPNotify* notify = nullptr;
  // Counted per agent: a fresh agent from Create starts at 0, so each Initialize attempt on a new
  // agent counts from 1.
  int initializeCalls = 0;
  int failuresBeforeSuccess = 0;
  tConfigurePage failurePage = CONFIGUREPAGE_NONE;
  // GetNumLines answers this, and the tests expect 2.
  std::int32_t lines = 2;
  // Speaker level read and written by the level calls. Tests set it directly before pressing the
  // volume key.
  std::int32_t speakers = 0;
  bool signals = false;
  bool noRing = false;
  bool shutDown = false;
  std::vector<std::string> log;
  std::vector<tCallStates> handsetStates;
  tRegistrationStates combinedState = REGISTRATIONSTATE_NOTREGISTERED;
  std::array<tRegistrationStates, 2> accountStates{REGISTRATIONSTATE_NOTREGISTERED, REGISTRATIONSTATE_NOTREGISTERED};
  std::array<std::int32_t, 2> errorCodes{0, 0};
  // Details per account index, read by RegistrationStateErrorDetails.
  std::array<std::string, 2> errorDetails{"Not registered", "Account disabled"};
  tPresenceStates presenceState = PRESENCESTATE_BUSY;
  tPresenceStates localState = PRESENCESTATE_ONLINE;
};

class ControlTest : public ::testing::Test {
 protected:
  // control_ holds the reference TearDown releases. The sink takes its own reference before
  // Advise, so it outlives the control's use of it.
  void SetUp() override {
    CVXSIP::SetUserAgentFactory(FakeUserAgent::Create);
    control_ = new CVXSIP;
    sink_ = new RecordingSink;
    sink_->AddRef();
    ASSERT_EQ(control_->Advise(sink_, &cookie_), S_OK);
  }
  void TearDown() override {
    // Dispatches first, so events the test left queued are raised or dropped while sink and
    // control are still alive.
    DispatchPendingMessages();
    control_->Release();
    sink_->Release();
    // Cleared last, so a later test cannot reach this test's factory or fake.
    CVXSIP::SetUserAgentFactory(nullptr);
    FakeUserAgent::current.reset();
  }

  // Calls a member by name as a host would, with text arguments converted by the dispatcher.
  HRESULT invoke(const std::string& name, WORD kind, std::vector<Variant> args = {}, Variant* result = nullptr) {
    DISPID dispid = 0;
    EXPECT_EQ(control_->GetIDsOfNames(name, &dispid), S_OK) << name;
    return control_->Invoke(dispid, kind, args, result);
  }
  // Reads the last error straight through get_Error. Because it does not go through Invoke, the
  // tests use it to check a value that a member call would reset. -1 remains if nothing is
  // written.
  std::int32_t error() {
    std::int32_t code = -1;
    control_->get_Error(&code);
    return code;
  }
  std::string errorString() {
    Bstr text;
    control_->get_ErrorString(&text);
    // A null string reads as "(null)", so tests can tell it from an empty one.
    return text.value_or("(null)");
  }

  // Per-test folder, reachable through dir(), that tests use for data paths.
  TempRegistry registry_;
  CVXSIP* control_ = nullptr;
  RecordingSink* sink_ = nullptr;
  DWORD cookie_ = 0;
};

}  // namespace vx::test
