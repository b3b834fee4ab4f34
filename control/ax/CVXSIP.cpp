/*
 * Implements the control's commands and notifications on top of one user agent, which a
 * replaceable factory makes. DoInitialize builds the agent, offers any pending upgrade,
 * initializes the agent and sizes the line table; DoUninitialize and DoShutdown release it again.
 * The agent is held as a shared pointer under userAgentMutex_, and methods take a copy through
 * UserAgent(), so an agent in use stays alive while another thread uninitializes. The On methods
 * pack their values into a NotifyRecord or a WPARAM and post them with PostNotify. OnHostThread
 * then acts on the handset, key and line-audio messages when they arrive.
 */
#include "control/ax/CVXSIP.hpp"

#include <algorithm>
#include <atomic>

#include "control/ax/CVXOAMP.hpp"
#include "control/ax/OampConfig.hpp"
#include "control/ax/SystemMonitors.hpp"
#include "locale/VXLocale.hpp"
#include "media/power/CVXPowerManagement.hpp"

namespace vx {
namespace {

constexpr const char* kSipChannel = "SIP";

// Atomic so that SetUserAgentFactory can swap the factory while another thread initializes; a null
// factory brings back CreateUserAgent.
std::atomic<UserAgentFactory> gUserAgentFactory{CreateUserAgent};

// Keeps null strings out of notification records and error fields.
const char* orEmpty(const char* text) { return text ? text : ""; }

// A record with only its line set; all other fields keep their defaults.
std::unique_ptr<NotifyRecord> lineRecord(std::int32_t line) {
  auto record = std::make_unique<NotifyRecord>();
  record->line = line;
  return record;
}

}  // namespace

CVXSIP::CVXSIP() {
  Log(kSipChannel, LOG_TRACE, "->CVXSIP::CVXSIP()");
  VXLocaleSetLanguage(settings::SipLanguage());
  // The monitors get this object with two trampolines for address and power events; DoShutdown
  // detaches them again, from the destructor.
  monitors::Attach({this, [](void* self) { static_cast<CVXSIP*>(self)->AddressChanged(); },
                    [](void* self, DWORD event, DWORD flags) { return static_cast<CVXSIP*>(self)->PowerEvent(event, flags); }});
  Log(kSipChannel, LOG_TRACE, "<-CVXSIP::CVXSIP()");
}

CVXSIP::~CVXSIP() {
  Log(kSipChannel, LOG_TRACE, "->CVXSIP::~CVXSIP()");
  DoShutdown();
  Log(kSipChannel, LOG_TRACE, "<-CVXSIP::~CVXSIP()");
}

void CVXSIP::SetUserAgentFactory(UserAgentFactory factory) {
  gUserAgentFactory.store(factory ? factory : CreateUserAgent);
}

std::shared_ptr<IVXUserAgent> CVXSIP::UserAgent() const {
  std::lock_guard guard(userAgentMutex_);
  return userAgent_;
}

HRESULT CVXSIP::DoInitialize(tConfigurePage* page) {
  // Initializing again first shuts down any earlier agent.
  DoUninitialize();
  // The configured file is applied before the language and the factory are read, so both see its
  // values.
  settings::ApplyConfiguredFile();
  VXLocaleSetLanguage(settings::SipLanguage());
  auto userAgent = gUserAgentFactory.load()(this);
  VX_ASSERT(userAgent != nullptr);
  // A null agent fails without being stored, so later commands see no agent.
  if (!userAgent) return E_FAIL;
  {
    std::lock_guard guard(userAgentMutex_);
    // The agent is stored before the upgrade offer and Initialize, so the DoUninitialize on each
    // failure path below shuts it down.
    userAgent_ = userAgent;
  }
  lines_.ResetCallStates(control::kInitialCallStates);
  // The engine starts only after the user has been offered a pending upgrade.
  if (!CVXOAMP::OfferUpgrade((InitFlags() & INITFLAG_SILENT) != 0)) {
    SetErrorFields(ERROR_ABORT, oampconfig::kUpgradeRefused);
    DoUninitialize();
    return E_FAIL;
  }
  // A failed engine start clears the agent and the lines, just like a refused upgrade.
  if (!userAgent->Initialize(page)) {
    DoUninitialize();
    return E_FAIL;
  }
  // initialized_ becomes true only once the agent has initialized.
  initialized_ = true;
  std::int32_t flags = InitFlags();
  if (flags & INITFLAG_SIGNALS) userAgent->SetSignals(true);
  if (flags & INITFLAG_NORING) userAgent->SetNoRing(true);
  // The table holds one more slot than the larger of the agent's line count and kMinLines: an
  // agent with 4 lines, when kMinLines is lower, gives 5 slots.
  lines_.ResetAll(static_cast<std::size_t>(std::max(userAgent->GetNumLines(), control::kMinLines) + 1));
  lines_.SetBit(LineBit::UsesAudioDevice, 0, true);
  return S_OK;
}

HRESULT CVXSIP::DoUninitialize() {
  // Cleared first, so methods that check IsInitialized stop taking the agent.
  initialized_ = false;
  std::shared_ptr<IVXUserAgent> released;
  {
    std::lock_guard guard(userAgentMutex_);
    // The swap happens under the lock, but Shutdown runs outside it, so threads calling
    // UserAgent() while the agent stops are not held on the mutex.
    released.swap(userAgent_);
  }
  // Engine threads may hold their own references: stop them before letting go of ours.
  if (released) released->Shutdown();
  released.reset();
  lines_.Clear();
  return S_OK;
}

// An address changed: unless the user agent goes on as it is, the host is asked to initialize again.
void CVXSIP::AddressChanged() {
  // Without an initialized agent, or when the agent cannot handle the change, the host is asked to
  // reinitialize.
  auto userAgent = IsInitialized() ? UserAgent() : nullptr;
  if (!userAgent || !userAgent->HandleNetworkChange()) OnNetworkChanged(true);
}

// Sleep is refused while a call is active, unless the user allows it; sleep and wake reach the host.
bool CVXSIP::PowerEvent(DWORD event, DWORD flags) {
  constexpr DWORD kQueryAllowsInteraction = 0x1;
  // Suspend posts a network change without reinitialization; both kinds of resume post one with
  // it.
  if (event == power::kSuspend) OnNetworkChanged(false);
  if (event == power::kResumeSuspend || event == power::kResumeCritical) OnNetworkChanged(true);
  // Every event other than the suspend query is accepted.
  if (event != power::kQuerySuspend) return true;
  auto userAgent = IsInitialized() ? UserAgent() : nullptr;
  if (!userAgent || !userAgent->HasActiveCall()) return true;
  // When the query allows no interaction, or the control is silent, sleep is refused while a call
  // is active.
  if (Silent() || !(flags & kQueryAllowsInteraction)) return false;
  return MessageBox(0, LocaleString(control::kTextSuspendQuestion), control::kProduct, MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

void CVXSIP::DoShutdown() {
  monitors::Detach(this);
  DoUninitialize();
}

HRESULT CVXSIP::DoConfigure(std::int32_t page, const std::string& title) {
  std::string caption = title.empty() ? LocaleString(control::kTextConfigurationCaption, {control::kProduct}) : title;
  auto callback = [this](int code, void* data) { return ConfigurationCallback(code, data); };
  // Only a cancelled sheet gives E_ABORT; every other result is S_OK.
  return RunConfigurationSheet(page, caption, callback) == SheetResult::Cancelled ? E_ABORT : S_OK;
}

// The sheet's pages ask for live state here; the answer is valid only while initialized.
bool CVXSIP::ConfigurationCallback(int code, void* data) {
  Log(kSipChannel, LOG_TRACE, "->CVXSIP::CfgCallBack(%d %lu)", code, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(data)));
  // The agent is answered only while initialized, and false tells the page that no live state was
  // given.
  auto userAgent = IsInitialized() ? UserAgent() : nullptr;
  if (userAgent) userAgent->ConfigurationQuery(code, data);
  Log(kSipChannel, LOG_TRACE, "<-CVXSIP::CfgCallBack() %s", userAgent ? "succeeded" : "failed");
  return userAgent != nullptr;
}

std::int32_t CVXSIP::DoGetNumLines() {
  auto userAgent = UserAgent();
  // Both the agent and initialization are needed; otherwise the control reports 0 lines.
  return IsInitialized() && userAgent ? userAgent->GetNumLines() : 0;
}

HRESULT CVXSIP::DoCall(std::int32_t line, const std::string& address, std::int32_t flags, std::int32_t media) {
  if (!RequireInitialized()) return E_FAIL;
  // The address is cut to kMaxCallAddress bytes; shorter addresses pass unchanged.
  std::string target = address.substr(0, control::kMaxCallAddress);
  if (!UserAgent()->Call(line, target, flags, static_cast<tMediaType>(media))) return E_FAIL;
  // After a successful call, the line's stored device and mute bits are pushed to the agent.
  ApplyLineAudio(line);
  return S_OK;
}

HRESULT CVXSIP::DoAnswer(std::int32_t line, std::int32_t media) {
  if (!RequireInitialized()) return E_FAIL;
  if (!UserAgent()->Answer(line, static_cast<tMediaType>(media))) return E_FAIL;
  ApplyLineAudio(line);
  return S_OK;
}

HRESULT CVXSIP::DoDrop(std::int32_t line, std::int32_t reasonCode, const std::string& reason) {
  if (!RequireInitialized()) return E_FAIL;
  // Code 0 passes through; any other code must lie in 400..699, so 486 is accepted and 300 is
  // refused.
  if (reasonCode != 0 && (reasonCode < 400 || reasonCode > 699)) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  return UserAgent()->Drop(line, reasonCode, reason) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoDial(std::int32_t line, const std::string& digits) {
  if (!RequireInitialized()) return E_FAIL;
  return UserAgent()->Dial(line, digits) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoRing(std::int32_t line, bool silent) {
  if (!RequireInitialized()) return E_FAIL;
  return UserAgent()->Ring(line, silent) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoDisconnectReasonCode(std::int32_t line, std::int32_t* code) {
  if (!RequireInitialized()) return E_FAIL;
  *code = UserAgent()->DisconnectReasonCode(line);
  return S_OK;
}

HRESULT CVXSIP::DoDisconnectReason(std::int32_t line, std::string* reason) {
  if (!RequireInitialized()) return E_FAIL;
  *reason = UserAgent()->DisconnectReason(line);
  return S_OK;
}

HRESULT CVXSIP::DoSetDisplayName(std::int32_t line, const std::string& name) {
  if (!RequireInitialized()) return E_FAIL;
  UserAgent()->SetDisplayName(line, name);
  return S_OK;
}

std::int32_t CVXSIP::DoRegistrationState(std::int32_t account) {
  auto userAgent = UserAgent();
  if (!userAgent) return REGISTRATIONSTATE_NOTREGISTERED;
  // A negative account asks for the overall state, and any other value asks for that account's
  // state.
  return account < 0 ? userAgent->RegistrationState() : userAgent->RegistrationStateByAccount(account);
}

std::int32_t CVXSIP::DoRegistrationStateErrorCode(std::int32_t account) {
  auto userAgent = UserAgent();
  return userAgent ? userAgent->RegistrationStateErrorCode(account) : 0;
}

std::string CVXSIP::DoRegistrationStateErrorDetails(std::int32_t account) {
  auto userAgent = UserAgent();
  return userAgent ? userAgent->RegistrationStateErrorDetails(account) : std::string();
}

HRESULT CVXSIP::DoMessageSend(const std::string& address, const std::string& text) {
  std::size_t characters = 0;
  // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "héllo" is 6 bytes but 5
  // characters.
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > control::kMaxMessageCharacters) {
    SetError(ERROR_INVALIDVALUE, control::kTextMessageTooLong);
    return E_FAIL;
  }
  return UserAgent()->MessageSend(address, text) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoPresenceMonitor(std::int32_t index, const std::string& address) {
  return UserAgent()->PresenceMonitor(index, address) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoPresenceState(std::int32_t index, std::int32_t* state) {
  // Starts as undefined, so *state is written even when the query fails.
  tPresenceStates value = PRESENCESTATE_UNDEFINED;
  bool ok = UserAgent()->GetPresenceState(index, &value);
  *state = value;
  return ok ? S_OK : E_FAIL;
}

std::int32_t CVXSIP::DoPresenceLocalState() { return UserAgent()->GetPresenceLocalState(); }

HRESULT CVXSIP::DoSetPresenceLocalState(std::int32_t state) {
  return UserAgent()->SetPresenceLocalState(static_cast<tPresenceStates>(state)) ? S_OK : E_FAIL;
}

// --- Notifications ---

void CVXSIP::SetError(std::int32_t code, const char* text) { SetErrorFields(code, orEmpty(text)); }

// Only OnSilence stops on a negative line; every other caller posts its notification anyway.
bool CVXSIP::AssertLine(std::int32_t line) {
  VX_ASSERT(line >= 0);
  return line >= 0;
}

void CVXSIP::PostLineRecord(UINT message, std::int32_t line) { PostNotify(message, 0, lineRecord(line)); }

void CVXSIP::PostPartyId(UINT message, std::int32_t line, const char* name, const char* address, const char* ip) {
  AssertLine(line);
  auto record = lineRecord(line);
  // Slots 0, 1 and 2 carry name, address and ip, in that order.
  record->strings[0] = orEmpty(name);
  record->strings[1] = orEmpty(address);
  record->strings[2] = orEmpty(ip);
  PostNotify(message, 0, std::move(record));
}

void CVXSIP::OnNetworkChanged(bool reinit) {
  auto record = std::make_unique<NotifyRecord>();
  record->flag = reinit;
  PostNotify(WM_VX_NETWORKCHANGED, 0, std::move(record));
}

void CVXSIP::OnCallStateChanged(std::int32_t line, tCallStates state) {
  AssertLine(line);
  // The lambda builds and posts the notification; whether it runs is up to lines_.ChangeCallState.
  lines_.ChangeCallState(line, state, [&] {
    auto record = lineRecord(line);
    record->state = state;
    PostNotify(WM_VX_CALLSTATECHANGED, 0, std::move(record));
  });
}

void CVXSIP::OnRegistrationStateChanged(tRegistrationStates state) {
  // The state travels in the WPARAM, with no record attached.
  PostNotify(WM_VX_REGISTRATIONSTATECHANGED, static_cast<WPARAM>(state));
}

void CVXSIP::OnRegistrationStateByAccountChanged(std::int32_t account, tRegistrationStates state) {
  auto record = std::make_unique<NotifyRecord>();
  record->account = account;
  record->state = state;
  PostNotify(WM_VX_REGISTRATIONSTATEBYACCOUNTCHANGED, 0, std::move(record));
}

void CVXSIP::OnDTMF(std::int32_t line, char digit) {
  AssertLine(line);
  auto record = lineRecord(line);
  record->character = digit;
  PostNotify(WM_VX_DTMF, 0, std::move(record));
}

void CVXSIP::OnCallerId(std::int32_t line, const char* name, const char* address, const char* ip) {
  PostPartyId(WM_VX_CALLERID, line, name, address, ip);
}

void CVXSIP::OnCalledId(std::int32_t line, const char* name, const char* address, const char* ip) {
  PostPartyId(WM_VX_CALLEDID, line, name, address, ip);
}

void CVXSIP::OnInfo(std::int32_t line, const char* contentType, const char* content) {
  AssertLine(line);
  auto record = lineRecord(line);
  record->strings[0] = orEmpty(contentType);
  record->strings[1] = orEmpty(content);
  PostNotify(WM_VX_INFO, 0, std::move(record));
}

void CVXSIP::OnMediaMode(std::int32_t line, tMediaType type, tMediaMode mode) {
  AssertLine(line);
  auto record = lineRecord(line);
  record->values[0] = type;
  record->values[1] = mode;
  PostNotify(WM_VX_MEDIAMODE, 0, std::move(record));
}

void CVXSIP::OnMessage(const char* url, const char* message) {
  auto record = std::make_unique<NotifyRecord>();
  record->strings[0] = orEmpty(url);
  record->strings[1] = orEmpty(message);
  PostNotify(WM_VX_MESSAGE, 0, std::move(record));
}

void CVXSIP::OnPresenceStateChanged(std::int32_t index, tPresenceStates state) {
  auto record = lineRecord(index);
  record->state = state;
  PostNotify(WM_VX_PRESENCESTATECHANGED, 0, std::move(record));
}

void CVXSIP::OnMessagesWaiting(tMessagesWaitingType type, std::int32_t urgentRead, std::int32_t urgentUnread,
                               std::int32_t read, std::int32_t unread) {
  auto record = std::make_unique<NotifyRecord>();
  // Fills values in the order type, urgent read, urgent unread, read, unread.
  record->values = {type, urgentRead, urgentUnread, read, unread};
  PostNotify(WM_VX_MESSAGESWAITING, 0, std::move(record));
}

void CVXSIP::OnPhoneKey(char key) {
  // Casting through unsigned char stops keys above 0x7F from sign-extending into the WPARAM.
  PostNotify(WM_VX_PHONEKEY, static_cast<WPARAM>(static_cast<unsigned char>(key)));
}

void CVXSIP::OnPhoneOffHook(std::int32_t line, bool offHook) {
  auto record = lineRecord(line);
  record->flag = offHook;
  PostNotify(WM_VX_PHONEOFFHOOK, 0, std::move(record));
}

void CVXSIP::OnPhoneFunctionKey(tHandsetFunctionKey key, std::int32_t data, bool pressed) {
  auto record = std::make_unique<NotifyRecord>();
  record->values[0] = key;
  record->values[1] = data;
  record->flag = pressed;
  PostNotify(WM_VX_PHONEFUNCTIONKEY, 0, std::move(record));
}

void CVXSIP::OnHostThread(UINT message, WPARAM value, const NotifyRecord* record) {
  switch (message) {
    case WM_VX_CALLSTATECHANGED:
      if (record && record->line == 0) HandsetCallState(static_cast<tCallStates>(record->state));
      break;
    case WM_VX_PHONEKEY:
      PhoneKey(static_cast<char>(value));
      break;
    case WM_VX_PHONEOFFHOOK:
      if (record) PhoneOffHook(record->line, record->flag);
      break;
    case WM_VX_PHONEFUNCTIONKEY:
      if (record) PhoneFunctionKey(static_cast<tHandsetFunctionKey>(record->values[0]), record->values[1], record->flag);
      break;
    case WM_VX_APPLYLINEAUDIO:
      ApplyLineAudio(static_cast<std::int32_t>(value));
      break;
    // Other messages need nothing done here.
    default:
      break;
  }
}

void CVXSIP::HandsetCallState(tCallStates state) {
  // Relies on the enum order: states outside OFFERING..DIALING are shown to the handset as idle.
  bool known = state >= CALLSTATE_OFFERING && state <= CALLSTATE_DIALING;
  if (auto userAgent = UserAgent()) userAgent->SetHandsetCallState(known ? state : CALLSTATE_IDLE);
}

void CVXSIP::PhoneKey(char key) {
  if (!(InitFlags() & INITFLAG_PHONE)) return;
  if (auto userAgent = UserAgent()) userAgent->Dial(0, std::string(1, key));
}

void CVXSIP::PhoneOffHook(std::int32_t line, bool offHook) {
  auto userAgent = UserAgent();
  if (!(InitFlags() & INITFLAG_PHONE) || !userAgent) return;
  if (line == -1) line = 0;
  tCallStates state = lines_.CallState(line);
  // Off hook answers an offered call, dials on a busy line and places a call with an empty address
  // on an idle one. On hook drops the line unless it is ringing, so hanging up during an offer
  // leaves that call untouched.
  if (offHook) {
    if (state == CALLSTATE_OFFERING) {
      userAgent->Answer(line, MEDIATYPE_ALL);
    } else if (state != CALLSTATE_IDLE) {
      userAgent->Dial(line, "");
    } else {
      userAgent->Call(line, "", 0, MEDIATYPE_ALL);
    }
  } else if (state != CALLSTATE_OFFERING) {
    userAgent->Drop(line, 0, "");
  }
}

void CVXSIP::PhoneFunctionKey(tHandsetFunctionKey key, std::int32_t data, bool pressed) {
  auto userAgent = UserAgent();
  if (!(InitFlags() & INITFLAG_PHONE) || !userAgent) return;
  switch (key) {
    case FUNCTIONKEY_MUTE:
      lines_.SetBit(LineBit::MicroMuted, 0, pressed);
      userAgent->SetMicroMute(0, pressed);
      break;
    case FUNCTIONKEY_VOLUME: {
      std::int32_t level = 0;
      // Only data 0 changes the volume, and only when the current level can be read.
      if (data != 0 || !userAgent->GetLevelSpeakers(&level)) break;
      // Steps up when pressed and down when released, clamped to 0..kMaxLevel, so a step past
      // either end stops at the limit.
      level = std::clamp(level + (pressed ? control::kVolumeStep : -control::kVolumeStep), 0, control::kMaxLevel);
      userAgent->SetLevelSpeakers(level);
      // The new level is posted so the host sees the handset's change.
      OnLevelSpeakers(level);
      break;
    }
    case FUNCTIONKEY_SEND:
      userAgent->Dial(0, "");
      break;
    default:
      break;
  }
}

void CVXSIP::OnEndPlay(std::int32_t line) {
  AssertLine(line);
  // The line travels in the WPARAM through a 32-bit unsigned cast, with no record.
  PostNotify(WM_VX_ENDPLAY, static_cast<WPARAM>(static_cast<std::uint32_t>(line)));
}

void CVXSIP::OnLevelMicro(std::int32_t level) {
  PostValueNotify(WM_VX_LEVELMICRO, static_cast<WPARAM>(static_cast<std::uint32_t>(level)));
}

void CVXSIP::OnLevelSpeakers(std::int32_t level) {
  PostValueNotify(WM_VX_LEVELSPEAKERS, static_cast<WPARAM>(static_cast<std::uint32_t>(level)));
}

void CVXSIP::OnSilence(std::int32_t line) {
  // The only notification that is dropped for a negative line.
  if (!AssertLine(line)) return;
  PostNotify(WM_VX_SILENCE, static_cast<WPARAM>(line));
}

void CVXSIP::OnMicroMeter(std::int32_t level) {
  PostValueNotify(WM_VX_MICROMETER, static_cast<WPARAM>(static_cast<std::uint32_t>(level)));
}

void CVXSIP::OnSpeakersMeter(std::int32_t level) {
  PostValueNotify(WM_VX_SPEAKERSMETER, static_cast<WPARAM>(static_cast<std::uint32_t>(level)));
}

void CVXSIP::OnBalance(const char* text) {
  auto record = std::make_unique<NotifyRecord>();
  record->strings[0] = orEmpty(text);
  PostNotify(WM_VX_BALANCE, 0, std::move(record));
}

void CVXSIP::OnAlertInfo(std::int32_t line, const char* text) {
  AssertLine(line);
  auto record = lineRecord(line);
  record->strings[0] = orEmpty(text);
  PostNotify(WM_VX_ALERTINFO, 0, std::move(record));
}

void CVXSIP::OnConference(std::int32_t line) {
  AssertLine(line);
  PostLineRecord(WM_VX_CONFERENCE, line);
}

void CVXSIP::OnJoinConference(std::int32_t line, std::int32_t conferenceLine) {
  AssertLine(line);
  auto record = lineRecord(line);
  record->values[0] = conferenceLine;
  PostNotify(WM_VX_JOINCONFERENCE, 0, std::move(record));
}

void CVXSIP::OnUpdateCall(std::int32_t line) {
  AssertLine(line);
  PostLineRecord(WM_VX_UPDATECALL, line);
}

void CVXSIP::ApplyLineAudioSettings(std::int32_t line) {
  // Posted rather than applied, so ApplyLineAudio runs when OnHostThread receives the message.
  PostNotify(WM_VX_APPLYLINEAUDIO, static_cast<WPARAM>(static_cast<std::uint32_t>(line)));
}

void CVXSIP::ApplyLineAudio(std::int32_t line) {
  auto userAgent = UserAgent();
  if (!userAgent) return;
  // Pushes line's device, micro-mute and speaker-mute bits from lines_; without an agent nothing
  // is sent.
  userAgent->SetUseAudioDevice(line, lines_.Bit(LineBit::UsesAudioDevice, line));
  userAgent->SetMicroMute(line, lines_.Bit(LineBit::MicroMuted, line));
  userAgent->SetSpeakersMute(line, lines_.Bit(LineBit::SpeakersMuted, line));
}

}  // namespace vx
