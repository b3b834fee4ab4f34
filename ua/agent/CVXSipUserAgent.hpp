#pragma once
// CVXSipUserAgent: the SIP engine behind the control. It owns the two accounts with their
// transceivers and registrations, turns every user command and received message into a
// CallEvent, and routes it under one lock to whatever owns it, or answers it itself.
//
// Threads: the host's thread (commands, Initialize, Shutdown), each transceiver's dispatch
// thread (ReceiveSipMessage) and time-out pool threads (refresh, retry, NAT keep-alive) all
// take lock_ first. Time-out callbacks carry no pointer: they find the agent by its id in a
// process-wide table and do nothing once it is shutting down. Notifications are made under
// lock_; the control only posts them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engineapi/VXUserAgent.hpp"
#include "runtime/thread/VXLock.hpp"
#include "runtime/thread/VXTimeOut.hpp"
#include "transport/transceiver/SipTransceiver.hpp"
#include "transport/udp/HostAddress.hpp"
#include "ua/agent/CallEvent.hpp"
#include "ua/agent/ServiceHost.hpp"
#include "ua/agent/UserAgentConfig.hpp"
#include "ua/agent/UserAgentDefaults.hpp"
#include "ua/call/CVXSipCallDialog.hpp"
#include "ua/registration/RegistrationDefaults.hpp"
#include "ua/registration/RegistrationHost.hpp"
#include "ua/registration/SipRegistrationDialog.hpp"
#include "ua/request/SipAccount.hpp"
#include "ua/subscription/CVXSipSubscriptions.hpp"
#include "ua/subscription/SubscriptionContext.hpp"

namespace vx {

class DnsResolver;
class StatusMsg;
class SipCommand;
class SipReplaces;

struct UserAgentOptions {
  useragent::Timings timings{};
  subscription::Timings subscriptionTimings{};
  // The local IPv4 address (network order) for a destination; by default the network module's
  // choice under the configuration's network record.
  std::function<std::uint32_t(const char* destination)> localAddress;
  // The host's configuration as it stands: asked once at initialization for the accounts and
  // again by each new call; the groups' defaults when no host gives one. The service host is
  // read from the environment by default.
  std::function<UserAgentConfig()> config;
  std::function<ServiceHost()> serviceHost;
  // The SDP body of an OPTIONS answer for this side's address; a coder list by default.
  std::function<Data(const Data& localIp)> describeMedia;
  // Calls open media streams through the stream manager; off where a test wants signalling only.
  bool media = true;
};

class CVXSipUserAgent final : public IVXUserAgent,
                              private SubscriptionContext,
                              private RegistrationHost,
                              private CallDialogHost,
                              public std::enable_shared_from_this<CVXSipUserAgent> {
 public:
  using Options = UserAgentOptions;
  static std::shared_ptr<CVXSipUserAgent> Create(IVXSIPNotify* notify) { return Create(notify, Options()); }
  static std::shared_ptr<CVXSipUserAgent> Create(IVXSIPNotify* notify, Options options);
  ~CVXSipUserAgent() override;

  // IVXUserAgent.
  bool Initialize(tConfigurePage* page) override;
  std::int32_t GetNumLines() override;
  void SetSignals(bool on) override;
  void SetNoRing(bool on) override;
  bool Call(std::int32_t line, const std::string& address, std::int32_t flags, tMediaType media) override;
  bool Dial(std::int32_t line, const std::string& digits) override;
  bool Answer(std::int32_t line, tMediaType media) override;
  bool Drop(std::int32_t line, std::int32_t reasonCode, const std::string& reason) override;
  void SetMicroMute(std::int32_t line, bool muted) override;
  void SetSpeakersMute(std::int32_t line, bool muted) override;
  void SetUseAudioDevice(std::int32_t line, bool use) override;
  void SetMusicOnHold(std::int32_t line, bool on) override;
  bool GetLevelSpeakers(std::int32_t* level) override;
  bool SetLevelSpeakers(std::int32_t level) override;
  bool HasActiveCall() override;
  void ConfigurationQuery(int code, void* data) override;
  bool HandleNetworkChange() override;
  void SetHandsetCallState(tCallStates state) override;
  tRegistrationStates RegistrationState() override;
  tRegistrationStates RegistrationStateByAccount(std::int32_t account) override;
  std::int32_t RegistrationStateErrorCode(std::int32_t account) override;
  std::string RegistrationStateErrorDetails(std::int32_t account) override;
  bool PresenceMonitor(std::int32_t index, const std::string& address) override;
  bool GetPresenceState(std::int32_t index, tPresenceStates* state) override;
  bool SetPresenceLocalState(tPresenceStates state) override;
  tPresenceStates GetPresenceLocalState() override;
  bool MessageSend(const std::string& address, const std::string& text) override;
  void Shutdown() override;
  bool InfoSend(std::int32_t line, const std::string& contentType, const std::string& content) override;
  bool GetAccountOfLine(std::int32_t line, std::int32_t* account) override;
  bool GetLevelMicro(std::int32_t* level) override;
  bool SetLevelMicro(std::int32_t level) override;
  bool Play(std::int32_t line, const std::string& file, bool local) override;
  bool StopPlay(std::int32_t line) override;
  bool PausePlay(std::int32_t line, bool pause) override;
  bool Record(std::int32_t line, const std::string& file, std::int32_t format) override;
  bool StopRecord(std::int32_t line) override;
  bool PauseRecord(std::int32_t line, bool pause) override;
  bool MonitorSilence(std::int32_t line, std::int32_t lengthMs) override;
  bool MonitorMicro(std::int32_t intervalMs) override;
  bool MonitorSpeakers(std::int32_t intervalMs) override;
  bool GenerateBeep(std::int32_t line, std::int32_t lengthMs) override;

  // Call features.
  bool Transfer(std::int32_t line, std::int32_t consultationLine) override;
  bool BlindTransfer(std::int32_t line, const std::string& target) override;
  bool Park(std::int32_t line, const std::string& text) override;
  bool Pickup(std::int32_t line, const std::string& text, tMediaType media) override;
  bool DirectedPickup(std::int32_t line, const std::string& text, tMediaType media) override;
  bool GroupPickup(std::int32_t line, const std::string& text, tMediaType media) override;
  bool Forward(std::int32_t line, const std::string& target) override;
  bool SetMediaMode(std::int32_t line, tMediaType type, tMediaMode mode) override;
  bool GetMediaMode(std::int32_t line, tMediaType type, tMediaMode* mode) override;
  bool UpdateCall(std::int32_t line) override;
  bool Conference(std::int32_t line, tMediaType media) override;
  bool LocalConference(std::int32_t line, std::int32_t otherLine, bool join) override;
  bool AddToConference(std::int32_t line, std::int32_t conferenceLine) override;
  bool GetConferenceLineNo(std::int32_t line, std::int32_t* conferenceLine) override;
  bool GetIsConference(std::int32_t line, bool* conference) override;

  // Routes one event under the lock; false when it failed (after SetError for a command).
  bool ProcessCallEvent(CallEvent& event);
  // The transceiver callback of an account: the last message of the list is the one received.
  void ReceiveSipMessage(int account, SipMsgList& list);

  // For tests and tools: the port an account's transceiver bound, 0 before.
  std::uint16_t LocalPort(int account);
  // Raw account state (0 to 3).
  RegistrationAccountState AccountState(int account);
  // Subscriptions as they stand.
  CVXSipMessagesWaitingDialog::State MessagesWaitingState();
  bool PresenceActive(std::int32_t index);
  std::size_t WatcherCount();
  std::size_t PendingMessageCount();

  // The call on a line: its state, disconnect reason and the display name the line calls with.
  tCallStates CallState(std::int32_t line);
  std::int32_t DisconnectReasonCode(std::int32_t line) override;
  std::string DisconnectReason(std::int32_t line) override;
  bool Ring(std::int32_t line, bool silent) override;
  void SetDisplayName(std::int32_t line, const std::string& name) override;
  // Dialogs alive, those still finishing their BYE or CANCEL included.
  std::size_t DialogCount();

 private:
  struct Account {
    SipAccount sip;            // what registration, subscriptions and calls are given
    HostAddress serviceProxy;  // the host as named (DNS SRV routes it per request), or resolved
    std::unique_ptr<SipTransceiver> transceiver;
    std::unique_ptr<SipRegistrationDialog> registration;
    std::unique_ptr<VXTimeOut> refresh;
  };
  enum class Timer : std::uintptr_t { Refresh0 = 0, Refresh1 = 1, KeepAlive = 2, FirstDialog = 16 };

  CVXSipUserAgent(IVXSIPNotify* notify, Options options);

  RegistrationAccountState AccountStateLocked(int account) const;
  bool fail(std::int32_t code, const std::string& text, tConfigurePage pageToShow, tConfigurePage* page);
  bool setUpAccounts(tConfigurePage* page);
  bool resolveServiceProxy(Account& account, const ServiceHost& host);
  // Every address the service host may send from, looked up once at initialization.
  std::vector<Data> serverAddresses(const ServiceHost& host) const;
  bool startTransceivers(tConfigurePage* page);
  // How the accounts' signalling travels.
  SipTransport transport() const;
  // The DNS SRV service and protocol whose records name the service host's servers.
  std::vector<std::pair<const char*, const char*>> srvServices() const;
  // For accounts on TLS: the client side, checking the service host's certificate.
  bool setUpTls(const ServiceHost& host, tConfigurePage* page);
  // Reports that the account's port is taken for SIP; always false.
  bool failPortsInUse(int account, tConfigurePage* page);

  // The value registration, subscriptions and calls are given for an account, made once here.
  SipAccount sipAccount(int index, const Sptr<SipUrl>& url, const HostAddress& local,
                        const HostAddress& publicAddress) const;

  // RegistrationHost (lock_ held).
  void sendRegister(int account, const Sptr<SipMsg>& request) override { SendSipRequest(account, request); }
  void startRefresh(int account, std::uint32_t ms) override;
  void registrationChanged(int account) override;
  void unregistered(int account) override;
  RegistrationSettings registrationSettings(int index) const;

  // Sending (lock_ held).
  void SendSipRequest(int index, const Sptr<SipMsg>& request);
  void SendSipResponse(int index, const Sptr<SipMsg>& response);
  void answer(SipCommand& request, int code, bool describeThisSide = false);

  // SubscriptionContext (lock_ held).
  void sendRequest(int account, const Sptr<SipMsg>& request) override { SendSipRequest(account, request); }
  void sendResponse(int account, const Sptr<SipMsg>& response) override { SendSipResponse(account, response); }
  void armTimer(std::uint32_t key, std::uint32_t ms) override;
  void cancelTimer(std::uint32_t key) override;
  IVXSIPNotify& notify() override { return *notify_; }
  const SipAccount* account(int index) override;
  const subscription::Timings& timings() override { return options_.subscriptionTimings; }
  bool fromServiceHost(const SipMsg& message) override;

  void onTimeOut(std::uintptr_t timer);
  // Calls (lock_ held).
  CallSettings callSettings() const;
  CVXSipCallDialog* newDialog(int line);
  CVXSipCallDialog* dialogOnLine(int line);
  CVXSipCallDialog* claimingDialog(SipMsg& msg);
  int freeLine();
  bool runDialog(CVXSipCallDialog& dialog, CallEvent& event);
  void reapDialogs();
  void sendCallRequest(int account, const Sptr<SipMsg>& request) override;
  void sendCallResponse(int account, const Sptr<SipMsg>& response) override;
  IVXSIPNotify& callNotify() override { return *notify_; }
  void dialTimedOut(int line) override;
  CVXSipCallDialog* callDialog(std::uint64_t id) override;
  CVXSipCallDialog* newReferCall() override;
  CVXSipCallDialog* replacedDialog(const SipReplaces& replaces);
  bool lineCommand(CallEventId id, std::int32_t line, const std::string& text, std::int32_t arg0 = 0,
                   std::int32_t arg1 = 0);
  bool newCall(CallEventId id, std::int32_t line, const std::string& text, tMediaType media);
  static void startDialogTimer(VXTimeOut& timeOut, std::uint64_t dialogId, CVXSipCallDialog::Timer timer,
                               std::uint32_t ms);
  static void dialogTimeOutCallback(void* userData, VXTimeOut*);
  static void streamReport(void* owner, int event, long a, long b);
  static std::shared_ptr<CVXSipUserAgent> agentOfDialog(std::uint64_t dialogId);
  // Runs `action` on the stream of the line's call under lock_; false (after SetError) when the
  // line has no call with media or the engine refuses.
  bool withLineStream(std::int32_t line, const std::function<bool(CVXStm&)>& action);
  // The same on every call's stream; false when there is none.
  bool withEveryStream(const std::function<bool(CVXStm&)>& action);

  void onTimeOut(Timer timer);
  static void timeOutCallback(void* userData, VXTimeOut* timeOut);
  void sendKeepAlives();

  IVXSIPNotify* const notify_;
  Options options_;
  const std::uint64_t id_;

  VXLock lock_;  // the user agent lock: guards everything below
  UserAgentConfig config_;
  Account accounts_[useragent::kAccounts];
  RegistrationAccountState combinedState_ = kRegistrationNone;
  bool natActive_ = false;
  std::shared_ptr<const StreamSecurity> tls_;  // set at initialization for accounts on TLS
  // Dotted addresses the service host (registrar and proxy) answers from, its SRV targets' too,
  // found at Initialize: what they send is believed, and taken even while another address floods.
  std::vector<Data> serverAddresses_;
  bool signals_ = false;
  bool noRing_ = false;
  bool shuttingDown_ = false;
  bool initialized_ = false;
  std::int32_t lines_ = 0;
  std::uint32_t keepAliveMs_ = 0;
  std::unique_ptr<VXTimeOut> keepAlive_;
  CVXSipSubscriptions subscriptions_{*this};
  // The dialogs' timers by key; kept until shutdown, which destroys them outside lock_.
  std::map<std::uint32_t, std::unique_ptr<VXTimeOut>> dialogTimers_;

  std::vector<std::unique_ptr<CVXSipCallDialog>> dialogs_;
  // Spent time-outs of finished dialogs, handed to the next ones; destroyed outside lock_.
  std::vector<std::unique_ptr<VXTimeOut>> timeOutPool_;
  std::string lineDisplayName_;
  bool mediaStarted_ = false;  // this agent holds a stream manager reference
  std::atomic<std::size_t> liveDialogs_{0};  // dialogs_.size(), for the shutdown wait without lock_

  // Unregistrations still waiting at shutdown; guarded by waitMutex_, never taken under lock_'s waiters.
  std::mutex waitMutex_;
  std::condition_variable unregistered_;
  int pendingUnregistrations_ = 0;
};

}  // namespace vx
