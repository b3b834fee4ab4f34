#pragma once
// The phone control: the SIP half on top of TVXBaseAx. It owns the user agent, implements the
// engine operations the members call, and receives the engine's notifications.
#include <memory>
#include <mutex>

#include "engineapi/IVXSIPNotify.hpp"
#include "control/ax/TVXBaseAx.hpp"
#include "engineapi/VXUserAgent.hpp"

namespace vx {

inline const CLSID CLSID_VXSIP = *parseGuid(control::kClsid);

using UserAgentFactory = std::shared_ptr<IVXUserAgent> (*)(IVXSIPNotify* notify);

class CVXSIP final : public TVXBaseAx<CVXSIP>, public IVXSIPNotify {
 public:
  // Starts with one reference, owned by the caller.
  CVXSIP();
  ~CVXSIP() override;

  // Replaces the user agent of every control created afterwards; null restores the built-in one.
  static void SetUserAgentFactory(UserAgentFactory factory);

  // Engine operations called by TVXBaseAx.
  HRESULT DoInitialize(tConfigurePage* page);
  HRESULT DoUninitialize();
  void DoShutdown();
  HRESULT DoConfigure(std::int32_t page, const std::string& title);
  bool ConfigurationCallback(int code, void* data);
  std::int32_t DoGetNumLines();
  HRESULT DoCall(std::int32_t line, const std::string& address, std::int32_t flags, std::int32_t media);
  HRESULT DoAnswer(std::int32_t line, std::int32_t media);
  HRESULT DoDrop(std::int32_t line, std::int32_t reasonCode, const std::string& reason);
  HRESULT DoDial(std::int32_t line, const std::string& digits);
  HRESULT DoRing(std::int32_t line, bool silent);
  HRESULT DoDisconnectReasonCode(std::int32_t line, std::int32_t* code);
  HRESULT DoDisconnectReason(std::int32_t line, std::string* reason);
  HRESULT DoSetDisplayName(std::int32_t line, const std::string& name);
  // Account -1: the combined state. Without an engine: not registered, code 0, details empty.
  std::int32_t DoRegistrationState(std::int32_t account);
  std::int32_t DoRegistrationStateErrorCode(std::int32_t account);
  std::string DoRegistrationStateErrorDetails(std::int32_t account);
  HRESULT DoMessageSend(const std::string& address, const std::string& text);
  HRESULT DoPresenceMonitor(std::int32_t index, const std::string& address);
  HRESULT DoPresenceState(std::int32_t index, std::int32_t* state);
  std::int32_t DoPresenceLocalState();
  HRESULT DoSetPresenceLocalState(std::int32_t state);
  // Call features (CVXSIPFeatures.cpp).
  HRESULT DoLocalConference(std::int32_t line, std::int32_t otherLine, bool join);
  HRESULT DoTransfer(std::int32_t line, std::int32_t otherLine);
  HRESULT DoBlindTransfer(std::int32_t line, const std::string& address);
  HRESULT DoPark(std::int32_t line, const std::string& number);
  HRESULT DoPickup(control::PickupKind kind, std::int32_t line, const std::string& number, std::int32_t media);
  HRESULT DoGetMediaMode(std::int32_t line, std::int32_t type, std::int32_t* mode);
  HRESULT DoSetMediaMode(std::int32_t line, std::int32_t type, std::int32_t mode);
  HRESULT DoUpdateCall(std::int32_t line);
  HRESULT DoForward(std::int32_t line, const std::string& address);
  HRESULT DoConference(std::int32_t line, std::int32_t media);
  HRESULT DoAddToConference(std::int32_t line, std::int32_t conferenceLine);
  HRESULT DoConferenceLineNo(std::int32_t line, std::int32_t* conferenceLine);
  HRESULT DoIsConference(std::int32_t line, bool* conference);

  // The catalogue's members with logic of their own (CVXSIPCatalogue.cpp); the dispatch table has
  // already applied the wrapper and the row's rules.
  HRESULT DoSIPAccount(std::int32_t line, std::int32_t* account);
  HRESULT DoInfoSend(std::int32_t line, const std::string& contentType, const std::string& content);
  bool DoMusicOnHold(std::int32_t line);
  HRESULT DoSetMusicOnHold(std::int32_t line, bool on);
  std::string DoDigitMap();
  HRESULT DoSetDigitMap(const std::string& map);
  bool DoLineSwitch(LineBit bit, std::int32_t line);
  HRESULT DoSetLineSwitch(LineBit bit, std::int32_t line, bool on);
  HRESULT DoLevel(bool micro, std::int32_t* level);
  HRESULT DoSetLevel(bool micro, std::int32_t level);
  std::int32_t DoAudioAdapterCount(bool recording);
  HRESULT DoAudioAdapterName(bool recording, std::int32_t index, std::string* name);
  HRESULT DoAudioAdapter(bool recording, std::int32_t* index);
  HRESULT DoSetAudioAdapter(bool recording, std::int32_t index);
  HRESULT DoSetAudioDeviceType(std::int32_t type);
  HRESULT DoSetActivation(bool aec, std::int32_t type);
  std::int32_t DoAudioCoderCount();
  // What: 0 display name, 1 IANA name, 2 bandwidth, 3 priority, 4 active.
  HRESULT DoAudioCoderInfo(std::int32_t index, int what, Variant* value);
  HRESULT DoSetAudioCoderPriority(std::int32_t index, std::int32_t priority);
  HRESULT DoAudioCoder(std::int32_t* index);
  HRESULT DoSetAudioCoder(std::int32_t index);
  HRESULT DoPlay(std::int32_t line, const std::string& file, bool local);
  HRESULT DoRecord(std::int32_t line, const std::string& file, std::int32_t format);
  std::int32_t DoRecordFormatCount();
  // What: 0 name, 1 display name, 2 sample rate, 3 bit rate, 4 channel count.
  HRESULT DoRecordFormatInfo(std::int32_t format, int what, Variant* value);
  HRESULT DoSetAudioFile(std::int32_t type, const Bstr& file);
  HRESULT DoUnsetAudioFile(std::int32_t type);
  HRESULT DoSetAudioProperties(std::int32_t type, std::int32_t gain, bool augmenting);
  // The user agent's answer to a media operation: S_OK, or E_FAIL after it set the error.
  HRESULT DoEngine(bool (IVXUserAgent::*operation)(std::int32_t), std::int32_t value);
  HRESULT DoEngine2(bool (IVXUserAgent::*operation)(std::int32_t, std::int32_t), std::int32_t a, std::int32_t b);
  HRESULT DoEnginePause(bool (IVXUserAgent::*operation)(std::int32_t, bool), std::int32_t line, bool pause);
  std::int32_t DoNetworkAdapterCount();
  // What: 0 name, 1 hardware address, 2 status, 3 address.
  HRESULT DoNetworkAdapterInfo(std::int32_t entry, int what, Variant* value);
  HRESULT DoNetworkAdapter(std::int32_t* entry);
  HRESULT DoSetNetworkAdapter(std::int32_t entry);
  std::string DoNetworkAdapterExternalAddress();
  HRESULT DoSetNetworkAdapterExternalAddress(const std::string& address);
  HRESULT DoSetNetworkAdapterType(std::int32_t type);
  HRESULT DoSetNATStatic(const std::string& address);
  std::string DoNATPrivateMask();
  HRESULT DoSetNATPrivateMask(const Bstr& mask);
  std::string DoRTPPortRange();
  HRESULT DoSetRTPPortRange(std::int32_t minimum, std::int32_t maximum);
  HRESULT DoSetLanguage(std::int32_t language);
  std::string DoHandsetName();
  bool DoIsLoginRequired();

  // IVXSIPNotify, called from engine threads.
  void SetError(std::int32_t code, const char* text) override;
  void OnNetworkChanged(bool reinit) override;
  void OnCallStateChanged(std::int32_t line, tCallStates state) override;
  void OnRegistrationStateChanged(tRegistrationStates state) override;
  void OnRegistrationStateByAccountChanged(std::int32_t account, tRegistrationStates state) override;
  void OnDTMF(std::int32_t line, char digit) override;
  void OnCallerId(std::int32_t line, const char* name, const char* address, const char* ip) override;
  void OnCalledId(std::int32_t line, const char* name, const char* address, const char* ip) override;
  void OnInfo(std::int32_t line, const char* contentType, const char* content) override;
  void OnMediaMode(std::int32_t line, tMediaType type, tMediaMode mode) override;
  void OnMessage(const char* url, const char* message) override;
  void OnPresenceStateChanged(std::int32_t index, tPresenceStates state) override;
  void OnMessagesWaiting(tMessagesWaitingType type, std::int32_t urgentRead, std::int32_t urgentUnread,
                         std::int32_t read, std::int32_t unread) override;
  void OnPhoneKey(char key) override;
  void OnPhoneOffHook(std::int32_t line, bool offHook) override;
  void OnPhoneFunctionKey(tHandsetFunctionKey key, std::int32_t data, bool pressed) override;
  void OnEndPlay(std::int32_t line) override;
  void OnLevelMicro(std::int32_t level) override;
  void OnLevelSpeakers(std::int32_t level) override;
  void OnSilence(std::int32_t line) override;
  void OnMicroMeter(std::int32_t level) override;
  void OnSpeakersMeter(std::int32_t level) override;
  void OnBalance(const char* text) override;
  void OnAlertInfo(std::int32_t line, const char* text) override;
  void OnConference(std::int32_t line) override;
  void OnJoinConference(std::int32_t line, std::int32_t conferenceLine) override;
  void OnUpdateCall(std::int32_t line) override;
  void ApplyLineAudioSettings(std::int32_t line) override;

  // Called by TVXBaseAx on the host's thread after a notification's event was raised.
  void OnHostThread(UINT message, WPARAM value, const NotifyRecord* record);

  using TVXBaseAx<CVXSIP>::SetError;

 private:
  std::shared_ptr<IVXUserAgent> UserAgent() const;
  void PostLineRecord(UINT message, std::int32_t line);
  void PostPartyId(UINT message, std::int32_t line, const char* name, const char* address, const char* ip);
  bool AssertLine(std::int32_t line);
  // What the handset and line settings make the user agent do; host's thread only.
  void ApplyLineAudio(std::int32_t line);
  void HandsetCallState(tCallStates state);
  void PhoneKey(char key);
  void PhoneOffHook(std::int32_t line, bool offHook);
  void PhoneFunctionKey(tHandsetFunctionKey key, std::int32_t data, bool pressed);

  // What the address and power monitors tell this control, on their threads.
  void AddressChanged();
  bool PowerEvent(DWORD event, DWORD flags);

  mutable std::mutex userAgentMutex_;
  std::shared_ptr<IVXUserAgent> userAgent_;  // guarded by userAgentMutex_
};

}  // namespace vx
