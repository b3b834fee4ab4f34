#pragma once
// The generic half of the control: COM plumbing, the member wrapper (error reset, destroyed
// guard, trace lines, message boxes), the lifecycle members, and the hidden window that
// turns posted notifications into host events on the host's thread.
//
// T supplies the engine operations: DoInitialize, DoUninitialize, DoShutdown, DoConfigure,
// DoGetNumLines, DoCall, DoAnswer, DoDrop, DoRegistrationState, DoRegistrationStateErrorCode,
// DoRegistrationStateErrorDetails, DoMessageSend, DoPresenceMonitor, DoPresenceState,
// DoPresenceLocalState, DoSetPresenceLocalState; and OnHostThread, what a notification makes the
// control do once its event was raised on the host's thread. The other members of the catalogue are
// rows of T's dispatch table that run through RunMember with the rules they carry.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "control/ax/ConfigurationSheet.hpp"
#include "engineapi/Constants.hpp"
#include "control/ax/ControlModule.hpp"
#include "control/ax/ControlSettings.hpp"
#include "control/ax/EventCatalogue.hpp"
#include "control/ax/IVXDiagnostics.hpp"
#include "control/ax/LineTables.hpp"
#include "engineapi/LocaleText.hpp"
#include "control/ax/Logo.hpp"
#include "control/ax/NotifyRecord.hpp"
#include "control/ax/ProvisioningClient.hpp"
#include "platform/com/ComObject.hpp"
#include "platform/com/ComPtr.hpp"
#include "platform/com/DispatchTable.hpp"
#include "platform/messages/MessageQueue.hpp"
#include "platform/ui/MessageBox.hpp"
#include "runtime/log/Assert.hpp"
#include "runtime/log/Log.hpp"
#include "runtime/thread/VXThreadManager.hpp"

namespace vx {

inline const IID IID_IVXBaseAx = *parseGuid("{8F3D6B12-5C4A-4E07-9B1D-2A6E7C0F4D93}");

// The dispatch table of the control class T, defined beside T.
template <typename T>
const DispatchTable<T>& ControlDispatchTable();

// The rules a catalogue row asks of the member wrapper, checked in this order after the
// destroyed guard; a row without kRuleWrapped runs its own wrapper.
inline constexpr std::uint8_t kRuleWrapped = 0x1;
inline constexpr std::uint8_t kRuleNotImplemented = 0x2;  // E_NOTIMPL, ERROR_NOTIMPLEMENTED
inline constexpr std::uint8_t kRuleAccount = 0x4;         // the first argument is 0 or 1
inline constexpr std::uint8_t kRuleEngine = 0x8;          // the control is initialized
inline constexpr std::uint8_t kRuleBeforeInit = 0x10;     // the control is not initialized

// Shows a secret in trace lines.
inline std::string MaskSecret(const Bstr& value) { return value && !value->empty() ? "********" : ""; }

template <typename T>
class TVXBaseAx : public ComObject<IDispatch, IConnectionPointContainer, IConnectionPoint, IProvideTypeInfo,
                                   IVXDiagnostics> {
 public:
  // IDispatch (also as IVXBaseAx)
  HRESULT GetIDsOfNames(const std::string& name, DISPID* dispid) override {
    return ControlDispatchTable<T>().idOfName(name, dispid);
  }
  HRESULT Invoke(DISPID dispid, WORD flags, std::vector<Variant>& args, Variant* result) override {
    return ControlDispatchTable<T>().invoke(derived(), dispid, flags, args, result);
  }

  // Connection points: the object is its own container of one point, _IVXBaseAxEvents.
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    if (iid != DIID__IVXBaseAxEvents) return CONNECT_E_NOCONNECTION;
    AddRef();
    *point = this;
    return S_OK;
  }
  HRESULT GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = DIID__IVXBaseAxEvents;
    return S_OK;
  }
  HRESULT Advise(IDispatch* sink, DWORD* cookie) override { return sinks_.Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return sinks_.Unadvise(cookie); }

  const TypeInfo* GetTypeInfo() override { return &ControlTypeInfo(); }

  std::vector<std::string> ListParameters(const std::string& group) override { return settings::ParameterLines(group); }
  std::vector<std::string> ParameterGroupNames() override { return settings::GroupNames(); }

  // --- Lifecycle members ---

  HRESULT Initialize(std::int32_t flags) {
    return Member("Initialize", [&] {
      Log(control::kChannel, LOG_INFO, "Product: %s, version: %s", control::kProduct, control::kVersion);
      if (HRESULT hr = ProvisioningLogin(flags); FAILED(hr)) return hr;
      PrepareLogo();
      initFlags_ = flags;
      HRESULT hr = S_OK;
      for (;;) {
        ResetError();
        tConfigurePage page = CONFIGUREPAGE_NONE;
        hr = derived().DoInitialize(&page);
        if (SUCCEEDED(hr) || Silent()) break;
        MessageBox(0, ErrorString(), LocaleString(control::kTextInitializationCaption, {control::kProduct}),
                   MB_OK | MB_ICONERROR);
        // Without a page to offer there is nothing the user can change: retrying would loop forever.
        if (page == CONFIGUREPAGE_NONE) break;
        if (derived().DoConfigure(page, "") == E_ABORT) break;
      }
      return hr;
    });
  }

  HRESULT Uninitialize() {
    return Member("Uninitialize", [&] { return derived().DoUninitialize(); });
  }

  // Always S_OK; a second Destroy does nothing.
  HRESULT Destroy() {
    ResetError();
    Log(control::kChannel, LOG_TRACE, "-> TVXBaseAx<T>::Destroy()");
    DestroyBody(true);
    Log(control::kChannel, LOG_TRACE, "<- TVXBaseAx<T>::Destroy() return 0x%lx", static_cast<unsigned long>(S_OK));
    return S_OK;
  }

  HRESULT Configure(std::int32_t page, const Bstr& title) {
    return Member("Configure", [&] { return derived().DoConfigure(page, title.value_or("")); });
  }

  HRESULT SetConfiguration(const Bstr& text) {
    return Member("SetConfiguration", [&] {
      if (!RequireNotInitialized()) return E_FAIL;
      if (text && settings::ApplyDocumentText(*text)) return S_OK;
      SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
      return E_FAIL;
    });
  }

  HRESULT SetConfigurationFile(const Bstr& path) {
    return Member("SetConfigurationFile", [&] {
      if (!RequireNotInitialized()) return E_FAIL;
      if (path && settings::ApplyDocumentFile(*path)) return S_OK;
      SetError(ERROR_INVALIDVALUE, control::kTextInvalidConfigurationFile);
      return E_FAIL;
    });
  }

  // Error and ErrorString never fail and never reset the error.
  HRESULT get_Error(std::int32_t* code) {
    std::lock_guard guard(errorMutex_);
    *code = errorCode_;
    return S_OK;
  }
  HRESULT get_ErrorString(Bstr* text) {
    *text = ErrorString();
    return S_OK;
  }

  HRESULT get_Version(Bstr* version) {
    return Member("Version", [&] {
      *version = control::kVersion;
      return S_OK;
    });
  }

  HRESULT get_VersionNumber(Bstr* number) {
    return Member("VersionNumber", [&] {
      std::uint32_t value =
          (control::kVersionMajor << 24) + (control::kVersionMinor << 16) + (control::kVersionBuild << 8);
      *number = std::to_string(value);
      return S_OK;
    });
  }

  HRESULT GetNumLines(std::int32_t* count) {
    return Member("GetNumLines", [&] {
      *count = derived().DoGetNumLines();
      return S_OK;
    });
  }

  HRESULT Call(std::int32_t line, const Bstr& address, std::int32_t flags, std::int32_t media) {
    return MemberWithBox("Call", control::kTextCallCaption,
                         [&] { return derived().DoCall(line, address.value_or(""), flags, media); });
  }

  HRESULT Answer(std::int32_t line, std::int32_t media) {
    return MemberWithBox("Answer", control::kTextAnswerCaption,
                         [&] { return derived().DoAnswer(line, media); });
  }

  HRESULT Drop(std::int32_t line, std::int32_t reasonCode, const Bstr& reason) {
    return MemberWithBox("Drop", control::kTextDropCaption,
                         [&] { return derived().DoDrop(line, reasonCode, reason.value_or("")); });
  }

  HRESULT Dial(std::int32_t line, const Bstr& digits) {
    return Member("Dial", [&] { return derived().DoDial(line, digits.value_or("")); });
  }

  HRESULT Ring(std::int32_t line, std::int32_t silent) {
    return Member("Ring", [&] { return derived().DoRing(line, silent != 0); });
  }

  HRESULT get_DisconnectReasonCode(std::int32_t line, std::int32_t* code) {
    return Member("DisconnectReasonCode", [&] { return derived().DoDisconnectReasonCode(line, code); });
  }

  HRESULT get_DisconnectReason(std::int32_t line, Bstr* reason) {
    return Member("DisconnectReason", [&] {
      std::string text;
      HRESULT hr = derived().DoDisconnectReason(line, &text);
      *reason = Bstr(text);
      return hr;
    });
  }

  HRESULT put_DisplayName(std::int32_t line, const Bstr& name) {
    return Member("DisplayName", [&] { return derived().DoSetDisplayName(line, name.value_or("")); });
  }

  HRESULT get_CallState(std::int32_t line, std::int32_t* state) {
    return Member("CallState", [&] {
      if (!RequireInitialized()) return E_FAIL;
      *state = lines_.CallState(line);
      return S_OK;
    });
  }

  // Registration: the combined state, and per account its state, last error code and details.
  HRESULT get_RegistrationState(std::int32_t* state) {
    return Member("RegistrationState", [&] {
      if (!RequireInitialized()) return E_FAIL;
      *state = derived().DoRegistrationState(kCombinedAccounts);
      return S_OK;
    });
  }

  HRESULT get_RegistrationStateByAccount(std::int32_t account, std::int32_t* state) {
    return Member("RegistrationStateByAccount", [&] {
      if (!RequireAccount(account) || !RequireInitialized()) return E_FAIL;
      *state = derived().DoRegistrationState(account);
      return S_OK;
    });
  }

  HRESULT get_RegistrationStateErrorCode(std::int32_t account, std::int32_t* code) {
    return Member("RegistrationStateErrorCode", [&] {
      if (!RequireAccount(account)) return E_FAIL;
      *code = derived().DoRegistrationStateErrorCode(account);
      return S_OK;
    });
  }

  HRESULT get_RegistrationStateErrorDetails(std::int32_t account, Bstr* details) {
    return Member("RegistrationStateErrorDetails", [&] {
      if (!RequireAccount(account)) return E_FAIL;
      std::string text = derived().DoRegistrationStateErrorDetails(account);
      *details = text;
      return S_OK;
    });
  }

  // Presence and instant messages.
  HRESULT MessageSend(const Bstr& address, const Bstr& text) {
    return Member("MessageSend", [&] {
      if (!RequireInitialized()) return E_FAIL;
      return derived().DoMessageSend(address.value_or(""), text.value_or(""));
    });
  }

  HRESULT PresenceMonitor(std::int32_t index, const Bstr& address) {
    return Member("PresenceMonitor", [&] {
      if (!RequireInitialized()) return E_FAIL;
      return derived().DoPresenceMonitor(index, address.value_or(""));
    });
  }

  HRESULT get_PresenceState(std::int32_t index, std::int32_t* state) {
    return Member("PresenceState", [&] {
      if (!RequireInitialized()) return E_FAIL;
      return derived().DoPresenceState(index, state);
    });
  }

  HRESULT get_PresenceLocalState(std::int32_t* state) {
    return Member("PresenceLocalState", [&] {
      if (!RequireInitialized()) return E_FAIL;
      *state = derived().DoPresenceLocalState();
      return S_OK;
    });
  }

  HRESULT put_PresenceLocalState(std::int32_t state) {
    return Member("PresenceLocalState", [&] {
      if (!RequireInitialized()) return E_FAIL;
      return derived().DoSetPresenceLocalState(state);
    });
  }

  HRESULT get_LoginName(Bstr* name) {
    return Member("LoginName", [&] {
      *name = loginName_;
      return S_OK;
    });
  }
  HRESULT put_LoginName(const Bstr& name) {
    return Member("LoginName", [&] {
      loginName_ = name.value_or("");
      return S_OK;
    });
  }
  HRESULT get_LoginPassword(Bstr* password) {
    return Member("LoginPassword", [&] {
      *password = loginPassword_;
      return S_OK;
    });
  }
  HRESULT put_LoginPassword(const Bstr& password) {
    return Member("LoginPassword", [&] {
      loginPassword_ = password.value_or("");
      return S_OK;
    });
  }

  // The member wrapper with the rules of a catalogue row; `account` is the row's first argument.
  template <typename Body>
  HRESULT RunMember(const char* name, std::uint8_t rules, std::int32_t account, Body body) {
    return Member(name, [&]() -> HRESULT {
      if (rules & kRuleNotImplemented) {
        SetError(ERROR_NOTIMPLEMENTED, control::kTextNotImplemented);
        return E_NOTIMPL;
      }
      if ((rules & kRuleAccount) && !RequireAccount(account)) return E_FAIL;
      if ((rules & kRuleEngine) && !RequireInitialized()) return E_FAIL;
      if ((rules & kRuleBeforeInit) && !RequireNotInitialized()) return E_FAIL;
      return body();
    });
  }

  // Call features: transfers, park and pickups, conferences, forward, media mode and update.
  // Each needs an initialized control; the user agent checks the lines and reports failures.
  HRESULT LocalConference(std::int32_t line, std::int32_t otherLine, std::int32_t join) {
    return Member("LocalConference", [&] { return derived().DoLocalConference(line, otherLine, join != 0); });
  }
  HRESULT Transfer(std::int32_t line, std::int32_t otherLine) {
    return Member("Transfer", [&] { return derived().DoTransfer(line, otherLine); });
  }
  HRESULT BlindTransfer(std::int32_t line, const Bstr& address) {
    return Member("BlindTransfer", [&] { return derived().DoBlindTransfer(line, address.value_or("")); });
  }
  HRESULT Park(std::int32_t line, const Bstr& number, std::int32_t) {
    return Member("Park", [&] { return derived().DoPark(line, number.value_or("")); });
  }
  HRESULT Pickup(std::int32_t line, const Bstr& number, std::int32_t media) {
    return Member("Pickup", [&] { return derived().DoPickup(control::PickupKind::Pickup, line, number.value_or(""), media); });
  }
  HRESULT DirectedPickup(std::int32_t line, const Bstr& number, std::int32_t media) {
    return Member("DirectedPickup",
                  [&] { return derived().DoPickup(control::PickupKind::Directed, line, number.value_or(""), media); });
  }
  HRESULT GroupPickup(std::int32_t line, const Bstr& number, std::int32_t media) {
    return Member("GroupPickup",
                  [&] { return derived().DoPickup(control::PickupKind::Group, line, number.value_or(""), media); });
  }
  HRESULT get_MediaMode(std::int32_t line, std::int32_t type, std::int32_t* mode) {
    return Member("MediaMode", [&] { return derived().DoGetMediaMode(line, type, mode); });
  }
  HRESULT put_MediaMode(std::int32_t line, std::int32_t type, std::int32_t mode) {
    return Member("MediaMode", [&] { return derived().DoSetMediaMode(line, type, mode); });
  }
  HRESULT UpdateCall(std::int32_t line) {
    return Member("UpdateCall", [&] { return derived().DoUpdateCall(line); });
  }
  HRESULT Forward(std::int32_t line, const Bstr& address) {
    return Member("Forward", [&] { return derived().DoForward(line, address.value_or("")); });
  }
  HRESULT Conference(std::int32_t line, std::int32_t media) {
    return Member("Conference", [&] { return derived().DoConference(line, media); });
  }
  HRESULT AddToConference(std::int32_t line, std::int32_t conferenceLine) {
    return Member("AddToConference", [&] { return derived().DoAddToConference(line, conferenceLine); });
  }
  HRESULT get_ConferenceLineNo(std::int32_t line, std::int32_t* conferenceLine) {
    return Member("ConferenceLineNo", [&] { return derived().DoConferenceLineNo(line, conferenceLine); });
  }
  HRESULT get_IsConference(std::int32_t line, bool* conference) {
    return Member("IsConference", [&] { return derived().DoIsConference(line, conference); });
  }

  // The error set by a failing engine operation (IVXSIPNotify::SetError); engine threads call it too.
  void SetErrorFields(std::int32_t code, std::string text) {
    Log(control::kChannel, LOG_ERROR, "TVXBaseAx<T>::SetError(%li, %s)", static_cast<long>(code), text.c_str());
    std::lock_guard guard(errorMutex_);
    errorCode_ = code;
    errorString_ = std::move(text);
  }
  void SetError(tErrors code, std::uint32_t textId) { SetErrorFields(code, LocaleString(textId)); }

  bool IsInitialized() const { return initialized_.load(); }
  bool IsDestroyed() const { return destroyed_.load(); }
  std::int32_t InitFlags() const { return initFlags_.load(); }

 protected:
  TVXBaseAx() : ComObject(IID_IDispatch, 1) {
    Log(control::kChannel, LOG_TRACE, "-> TVXBaseAx<T>::TVXBaseAx()");
    module::ObjectCreated();
    module::ControlCreated();
    window_ = CreateMessageWindow([this](HWND, UINT message, WPARAM w, LPARAM) { return WindowProc(message, w); });
    Log(control::kChannel, LOG_TRACE, "<- TVXBaseAx<T>::TVXBaseAx(%lu, %lu)", static_cast<unsigned long>(window_.load()),
        0ul);
  }

  void* FindInterface(const IID& iid) override {
    if (iid == IID_IVXBaseAx) return static_cast<IDispatch*>(this);
    if (iid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
    if (iid == IID_IConnectionPoint) return static_cast<IConnectionPoint*>(this);
    if (iid == IID_IProvideTypeInfo) return static_cast<IProvideTypeInfo*>(this);
    if (iid == IID_IVXDiagnostics) return static_cast<IVXDiagnostics*>(this);
    return ComObject::FindInterface(iid);
  }

  ~TVXBaseAx() override {
    Log(control::kChannel, LOG_TRACE, "-> TVXBaseAx<T>::~TVXBaseAx()");
    DestroyBody(false);  // T's destructor has already shut the engine down
    Log(control::kChannel, LOG_TRACE, "<- TVXBaseAx<T>::~TVXBaseAx()");
    module::ObjectDestroyed();
  }

  // Posts a notification to the host's thread. Takes the record; it is freed whatever happens.
  void PostNotify(UINT message, WPARAM value, std::unique_ptr<NotifyRecord> record = nullptr) {
    HWND window = window_.load();
    if (!window) return;  // destroyed: notifications are lost, as documented
    WPARAM first = record ? reinterpret_cast<WPARAM>(record.release()) : value;
    RecordDeleter deleter = CarriesRecord(message) ? FreeRecord : nullptr;
    LPARAM second = reinterpret_cast<LPARAM>(this);
    if (PostMessage(window, message, first, second, deleter) || IsDestroyed()) return;
    Log(control::kChannel, LOG_ERROR, "PostMessage(%lu, %lu, %lu, %lu) return error: %lu",
        static_cast<unsigned long>(window), static_cast<unsigned long>(message), static_cast<unsigned long>(first),
        static_cast<unsigned long>(second), 0ul);
    VX_ASSERT(false);
  }

  // Posts a level or meter: a newer one replaces one the host has not taken yet.
  void PostValueNotify(UINT message, WPARAM value) {
    if (HWND window = window_.load()) PostValueMessage(window, message, value, reinterpret_cast<LPARAM>(this));
  }

  bool RequireInitialized() {
    if (IsInitialized()) return true;
    SetError(ERROR_NOTINITIALISED, control::kTextNotInitialized);
    return false;
  }
  static constexpr std::int32_t kCombinedAccounts = -1;
  bool RequireAccount(std::int32_t account) {
    if (account == 0 || account == 1) return true;
    SetError(ERROR_INVALIDACCOUNT, control::kTextInvalidAccount);
    return false;
  }
  bool RequireNotInitialized() {
    if (!IsInitialized()) return true;
    SetError(ERROR_INITIALISED, control::kTextBeforeInitialize);
    return false;
  }
  bool Silent() const { return (InitFlags() & INITFLAG_SILENT) != 0; }

  LineTables lines_;
  std::atomic<bool> initialized_{false};

 private:
  T& derived() { return static_cast<T&>(*this); }

  static void FreeRecord(UINT, WPARAM record, LPARAM) { delete reinterpret_cast<NotifyRecord*>(record); }


  void ResetError() {
    std::lock_guard guard(errorMutex_);
    errorCode_ = ERROR_NONE;
    errorString_.clear();
  }
  std::string ErrorString() {
    std::lock_guard guard(errorMutex_);
    return errorString_;
  }

  // The member wrapper: error reset and destroyed guard around `body`. The entry and exit trace
  // lines are written by the dispatch table, which knows the arguments and which are secrets.
  template <typename Body>
  HRESULT Member(const char* name, Body body) {
    ResetError();
    if (IsDestroyed()) {
      Log(control::kChannel, LOG_ERROR, "TVXBaseAx<T>::%s: Method called on already destroyed ActiveX instance", name);
      SetError(ERROR_DESTROYED, control::kTextDestroyed);
      return E_FAIL;
    }
    return body();
  }

  // Call, Answer and Drop also show their failure, unless the host asked for silence.
  template <typename Body>
  HRESULT MemberWithBox(const char* name, std::uint32_t captionId, Body body) {
    return Member(name, [&] {
      HRESULT hr = body();
      if (FAILED(hr) && !Silent()) {
        MessageBox(0, ErrorString(), LocaleString(captionId, {control::kProduct}), MB_OK | MB_ICONERROR);
      }
      return hr;
    });
  }

  HRESULT ProvisioningLogin(std::int32_t flags) {
    std::string server = settings::LoginServer();
    if (server.empty()) return S_OK;
    settings::PresetLoginResult();
    if (!RunProvisioningLogin({server, loginName_, loginPassword_, (flags & INITFLAG_RELOGIN) != 0})) {
      SetError(ERROR_OAMPSERVERDOWN, control::kTextServerDown);
      return E_FAIL;
    }
    std::int32_t status = settings::LoginStatus();
    std::string message = settings::LoginMessage();
    if (status == 401) {
      Log("OAMP", LOG_ERROR, "OAMP login error: %d/%s.", status, message.c_str());
      message.empty() ? SetError(ERROR_INVALIDLOGINORPASSWORD, control::kTextInvalidLogin)
                      : SetErrorFields(ERROR_INVALIDLOGINORPASSWORD, message);
      return E_FAIL;
    }
    if (status >= 200 && status <= 299) {
      Log("OAMP", LOG_ERROR, "OAMP status %d - %s.", status, message.c_str());
      // The flags of this call are not stored yet: silence is read from them.
      if (!message.empty() && !(flags & INITFLAG_SILENT)) MessageBox(0, message, "Information", MB_OK | MB_ICONWARNING);
      return S_OK;
    }
    Log("OAMP", LOG_ERROR, "OAMP error status %d - %s.", status, message.c_str());
    message.empty() ? SetError(ERROR_OAMPSERVERERROR, control::kTextServerError)
                    : SetErrorFields(ERROR_OAMPSERVERERROR, message);
    return E_FAIL;
  }

  void DestroyBody(bool shutDownEngine) {
    if (destroyed_.exchange(true)) return;
    if (shutDownEngine) derived().DoShutdown();
    if (HWND window = window_.exchange(0)) DestroyWindow(window);  // frees pending records, raises nothing
    sinks_.Clear();
    // The settings and engine threads are shared by every control of the process.
    if (module::ControlDestroyed()) {
      settings::ReleaseParameterGroups();
      VXThreadManager::Instance().DestroyAll();
    }
  }

  LRESULT WindowProc(UINT message, WPARAM value) {
    ComPtr<IDispatch> keepAlive(this);  // a sink may release the host's last reference
    const NotifyRecord* record = CarriesRecord(message) ? reinterpret_cast<const NotifyRecord*>(value) : nullptr;
    RaiseNotifyEvent(sinks_, message, value, record);
    if (!IsDestroyed()) derived().OnHostThread(message, value, record);
    return 0;
  }

  EventSinks sinks_;
  std::atomic<HWND> window_{0};
  std::atomic<bool> destroyed_{false};
  std::atomic<std::int32_t> initFlags_{INITFLAG_NONE};
  std::string loginName_;      // host thread only
  std::string loginPassword_;  // host thread only
  std::mutex errorMutex_;
  std::int32_t errorCode_ = ERROR_NONE;  // guarded by errorMutex_
  std::string errorString_;              // guarded by errorMutex_
};

}  // namespace vx
