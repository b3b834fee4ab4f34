/*
 * Runs a SIP phone agent. It sets up one or two accounts with their transceivers and
 * registrations, turns host commands and received SIP messages into CallEvents, and routes each
 * event to call dialogs, subscriptions or registrations. Most entry points, dispatch callbacks and
 * timers take lock_. Timers and media reports carry plain numbers instead of pointers, and two
 * global tables map those numbers back to a live agent or dialog, so a callback that fires after
 * its agent or dialog is gone does nothing. Initialize must succeed before calls are made.
 * Shutdown, also run by the destructor, ends calls, subscriptions and registrations, waits a
 * bounded time for their answers, and then destroys dialogs, transceivers and the media engine in
 * that order.
 */
#include "ua/agent/CVXSipUserAgent.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <vector>

#include "engineapi/Constants.hpp"
#include "engineapi/LocaleText.hpp"
#include "media/network/CVXNetworkAdapter.hpp"
#include "media/stream/CVXStm.hpp"
#include "runtime/log/Log.hpp"
#include "sip/header/SipContentType.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipReplaces.hpp"
#include "sip/header/SipTokenHeader.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "sip/message/StatusMsg.hpp"
#include "transport/dns/DnsMapping.hpp"
#include "transport/dns/DnsResolver.hpp"
#include "transport/dns/FailoverFilter.hpp"
#include "transport/tcp/SipTcpConnection.hpp"
#include "transport/tls/TlsClientContext.hpp"
#include "transport/transceiver/SipDestination.hpp"
#include "transport/transceiver/TransceiverDefaults.hpp"
#include "transport/udp/UdpStack.hpp"
#include "ua/agent/MediaDescription.hpp"
#include "ua/agent/NetworkStatus.hpp"
#include "ua/call/CallDefaults.hpp"
#include "ua/registration/RegistrationDefaults.hpp"

namespace vx {
namespace {

using namespace useragent;

// Live agents by id, so that a time-out finds its agent, or learns that it is gone.
std::mutex gAgentsMutex;
std::map<std::uint64_t, std::weak_ptr<CVXSipUserAgent>>& agents() {
  // The table is never destroyed, so it stays usable from callbacks that run while static objects
  // are torn down.
  static auto* table = new std::map<std::uint64_t, std::weak_ptr<CVXSipUserAgent>>;  // never destroyed
  return *table;
}
// Ids start at 1 and only grow, so a destroyed agent's id is never given to a new agent and a late
// timer cannot reach the wrong one.
std::atomic<std::uint64_t> gNextId{1};
// A timer's user data: the agent's id above, the timer (or a dialog's timer key past
// Timer::FirstDialog) in the low bits.
constexpr unsigned kTimerBits = 32;
// Keeps the low 32 bits. Agent 3 with timer value 1 travels as (3 << 32) | 1, and timeOutCallback
// recovers 3 and 1.
constexpr std::uintptr_t kTimerMask = (std::uintptr_t{1} << kTimerBits) - 1;

// Live dialogs by id, to the id of their agent: a dialog's time-out or media report finds its
// agent this way, or learns that the dialog is gone. Guarded by gAgentsMutex.
std::map<std::uint64_t, std::uint64_t>& dialogAgents() {
  static auto* table = new std::map<std::uint64_t, std::uint64_t>;  // never destroyed
  return *table;
}
std::atomic<std::uint64_t> gNextDialogId{1};
// A dialog timer value carries the timer in its low two bits, so the dialog's timer kinds must fit
// in the values 0 to 3.
constexpr unsigned kDialogTimerBits = 2;

// How the router treats each event.
enum class Group { NewCall, LineCommand, Transfer, Subscribe, Invite, InDialogReply, InDialogRequest, Options,
                   ConferenceAdd, Message, SubscribeRequest, RegisterStatus, MessageStatus, Internal };

struct Route {
  CallEventId id;
  Group group;
};
constexpr Route kRoutes[] = {
    {EvCall, Group::NewCall}, {EvConference, Group::NewCall}, {EvPickup, Group::NewCall},
    {EvDirectedPickup, Group::NewCall}, {EvGroupPickup, Group::NewCall},
    {EvDial, Group::LineCommand}, {EvAnswer, Group::LineCommand}, {EvDrop, Group::LineCommand},
    {EvRing, Group::LineCommand}, {EvInfo, Group::LineCommand}, {EvUpdateCall, Group::LineCommand},
    {EvFastUpdate, Group::LineCommand}, {EvForward, Group::LineCommand}, {EvBlindTransfer, Group::LineCommand},
    {EvSetMediaMode, Group::LineCommand}, {EvPark, Group::LineCommand},
    {EvTransfer, Group::Transfer},
    {EvSubscribe, Group::Subscribe},
    {EvRcveInvite, Group::Invite},
    {EvRcveAck, Group::InDialogReply}, {EvRcveInviteStatus, Group::InDialogReply},
    {EvRcveCancelStatus, Group::InDialogReply}, {EvRcveInfoStatus, Group::InDialogReply},
    {EvRcveSubscribeStatus, Group::InDialogReply}, {EvRcveReferStatus, Group::InDialogReply},
    {EvRcveNotifyStatus, Group::InDialogReply}, {EvRcveByeStatus, Group::InDialogReply},
    {EvRcveBye, Group::InDialogRequest}, {EvRcveCancel, Group::InDialogRequest}, {EvRcveRefer, Group::InDialogRequest},
    {EvRcveNotify, Group::InDialogRequest}, {EvRcveInfo, Group::InDialogRequest},
    {EvRcveOptions, Group::Options},
    {EvAddToConference, Group::ConferenceAdd},
    {EvRcveMessage, Group::Message},
    {EvRcveSubscribe, Group::SubscribeRequest},
    {EvRcveRegisterStatus, Group::RegisterStatus},
    {EvRcveMessageStatus, Group::MessageStatus},
    {EvTransferTo, Group::Internal}, {EvTransferFrom, Group::Internal}, {EvRefer, Group::Internal},
    {EvMSummarySubscribe, Group::Internal}, {EvRemoveFromConference, Group::Internal},
    {EvReferToConference, Group::Internal}, {EvRcveReplaces, Group::Internal},
};

// A linear search; an id missing from kRoutes counts as Internal, where only EvMSummarySubscribe
// does anything.
Group groupOf(CallEventId id) {
  for (const Route& route : kRoutes) {
    if (route.id == id) return route.group;
  }
  return Group::Internal;
}

// Received requests and the CSeq methods of received responses, to their events.
struct MethodEvent {
  SipMethodType method;
  CallEventId request;
  CallEventId response;
};
constexpr MethodEvent kMethodEvents[] = {
    {SIP_INVITE, EvRcveInvite, EvRcveInviteStatus},     {SIP_ACK, EvRcveAck, EvRcveAck},
    {SIP_CANCEL, EvRcveCancel, EvRcveCancelStatus},     {SIP_BYE, EvRcveBye, EvRcveByeStatus},
    {SIP_OPTIONS, EvRcveOptions, EvRcveOptions},        {SIP_NOTIFY, EvRcveNotify, EvRcveNotifyStatus},
    {SIP_REFER, EvRcveRefer, EvRcveReferStatus},        {SIP_INFO, EvRcveInfo, EvRcveInfoStatus},
    {SIP_MESSAGE, EvRcveMessage, EvRcveMessageStatus},  {SIP_SUBSCRIBE, EvRcveSubscribe, EvRcveSubscribeStatus},
    {SIP_REGISTER, EvRcveRegisterStatus, EvRcveRegisterStatus},
};

std::optional<CallEventId> requestEvent(SipMethodType method) {
  // A REGISTER received is not for a phone: it gets 405 like any method not listed.
  if (method == SIP_REGISTER) return std::nullopt;
  for (const MethodEvent& m : kMethodEvents) {
    if (m.method == method) return m.request;
  }
  return std::nullopt;
}

std::optional<CallEventId> responseEvent(SipMethodType method) {
  // Nothing this side sends is answered as ACK or OPTIONS.
  if (method == SIP_ACK || method == SIP_OPTIONS) return std::nullopt;
  for (const MethodEvent& m : kMethodEvents) {
    if (m.method == method) return m.response;
  }
  return std::nullopt;
}

// Any other state, kRegistrationNone included, is reported as not registered.
tRegistrationStates reported(RegistrationAccountState state) {
  switch (state) {
    case kRegistrationRegistering:
      return REGISTRATIONSTATE_REGISTERING;
    case kRegistrationRegistered:
      return REGISTRATIONSTATE_REGISTERED;
    default:
      return REGISTRATIONSTATE_NOTREGISTERED;
  }
}

// The feature code a new call dials in front of the host's text; null for a plain call.
const char* featurePrefix(CallEventId id) {
  // For example, EvPickup with text "201" dials kPickupPrefix followed by "201"; ProcessCallEvent
  // does the prepending.
  switch (id) {
    case EvPickup: return call::kPickupPrefix;
    case EvDirectedPickup: return call::kDirectedPickupPrefix;
    case EvGroupPickup: return call::kGroupPickupPrefix;
    default: return nullptr;
  }
}

// Zero, broadcast and loopback cannot carry traffic; the loopback value is parsed from kLoopback
// on each call.
bool isNoAddress(std::uint32_t address) {
  std::uint32_t loopback = 0;
  HostAddress::parseDotted(kLoopback, loopback);
  return address == 0 || address == kBroadcast || address == loopback;
}

}  // namespace

// Every option the host left empty is filled with the real implementation before the agent is
// built.
std::shared_ptr<CVXSipUserAgent> CVXSipUserAgent::Create(IVXSIPNotify* notify, Options options) {
  if (!options.config) options.config = [] { return UserAgentConfig(); };
  if (!options.localAddress) {
    // This default reads the network settings through options.config on each call, so it follows
    // later changes to them.
    options.localAddress = [config = options.config](const char* to) {
      return CVXNetworkAdapter::LocalAddress(to, config().network);
    };
  }
  if (!options.serviceHost) options.serviceHost = &currentServiceHost;
  if (!options.describeMedia) options.describeMedia = &describeLocalMedia;
  std::shared_ptr<CVXSipUserAgent> agent(new CVXSipUserAgent(notify, std::move(options)));
  std::lock_guard guard(gAgentsMutex);
  // Only a weak_ptr is kept, so the table never keeps an agent alive; the destructor removes the
  // entry.
  agents()[agent->id_] = agent;
  return agent;
}

CVXSipUserAgent::CVXSipUserAgent(IVXSIPNotify* notify, Options options)
    : notify_(notify), options_(std::move(options)), id_(gNextId++) {}

CVXSipUserAgent::~CVXSipUserAgent() {
  // Shutdown returns at once if it already ran, so after an explicit Shutdown the destructor only
  // removes the table entry.
  Shutdown();
  std::lock_guard guard(gAgentsMutex);
  agents().erase(id_);
}

// --- Initialization ---

bool CVXSipUserAgent::fail(std::int32_t code, const std::string& text, tConfigurePage pageToShow,
                           tConfigurePage* page) {
  // Every Initialize failure comes through here. It is logged, reported to the host, and page is
  // set to the configuration page holding the wrong setting; the caller returns the false result.
  Log(kLogChannel, LOG_ERROR, "CVXSipUserAgent::Initialize: %s", text.c_str());
  notify_->SetError(code, text.c_str());
  *page = pageToShow;
  return false;
}

bool CVXSipUserAgent::Initialize(tConfigurePage* page) {
  Log(kLogChannel, LOG_TRACE, "->CVXSipUserAgent::Initialize()");
  VXLockHolder hold(lock_);
  *page = CONFIGUREPAGE_NONE;
  // A second Initialize, or one after Shutdown started, returns false without notifying the host.
  if (initialized_ || shuttingDown_) return false;
  // The configuration is read once here; callSettings reads it again for each call.
  config_ = options_.config();
  // Transceivers start only after every account's settings were accepted.
  bool ok = setUpAccounts(page) && startTransceivers(page);
  if (ok) {
    for (Account& account : accounts_) {
      // Registrations start only after every transceiver runs, because SendSipRequest sends
      // nothing for an account without one.
      if (account.registration) account.registration->start();
    }
    lines_ = static_cast<std::int32_t>(clampLines(static_cast<std::uint32_t>(config_.lines)));
    initialized_ = true;
    if (options_.media) {
      // Records whether the engine started. callSettings offers media to calls only when it did,
      // and Shutdown stops the engine only then.
      mediaStarted_ = CVXStm::Init();
      // A host without sound devices (a test, a demo) hands the engine its audio files this way.
      if (const char* engineConfig = std::getenv(kMediaConfigVariable); mediaStarted_ && engineConfig && *engineConfig) {
        if (!CVXStm::SetConfigurationFile(engineConfig)) {
          Log(kLogChannel, LOG_ERROR, "The media configuration %s was not applied", engineConfig);
        }
      }
    }
    if (!config_.messagesWaitingUri.empty()) {
      CallEvent subscribe;
      subscribe.id = EvMSummarySubscribe;
      subscribe.text = Data(config_.messagesWaitingUri);
      subscribe.text2 = Data(accountSettings(config_.sip, 0).uri);
      // The messages-waiting subscription goes through ProcessCallEvent as an internal event,
      // which takes lock_ again while Initialize holds it. Account 0's URI is the subscriber.
      ProcessCallEvent(subscribe);
    }
  }
  Log(kLogChannel, LOG_TRACE, "<-CVXSipUserAgent::Initialize() return %s", ok ? "true" : "false");
  return ok;
}

bool CVXSipUserAgent::setUpAccounts(tConfigurePage* page) {
  const ServiceHost host = options_.serviceHost();
  // Account 0 always exists; account 1 exists only when its URI is configured.
  accounts_[0].sip.exists = true;
  accounts_[1].sip.exists = !accountSettings(config_.sip, 1).uri.empty();

  // The local address: the one the way to the service host leaves by.
  std::uint32_t localIp = options_.localAddress(host.host.c_str());
  // For example, when the only address toward the service host is loopback, the host gets
  // kTextNoNetworkAdapter and the network page.
  if (isNoAddress(localIp)) {
    return fail(ERROR_INVALIDNETWORKADAPTER, LocaleString(kTextNoNetworkAdapter), CONFIGUREPAGE_NETWORK, page);
  }
  for (Account& account : accounts_) {
    // The first account whose proxy fails ends Initialize before anything else is set up.
    if (account.sip.exists && !resolveServiceProxy(account, host)) {
      return fail(ERROR_INVALIDSIPPROXYADDRESS, LocaleString(kTextInvalidProxy, {host.host}),
                  CONFIGUREPAGE_PROTOCOL, page);
    }
  }
  // Required encryption over anything but TLS is refused here, so later code never has to handle
  // that combination.
  if (config_.mediaEncryption == static_cast<std::uint32_t>(call::MediaEncryption::kRequired) &&
      transport() != SipTransport::kTls) {
    return fail(ERROR_INVALIDVALUE, kEncryptionNeedsTls, CONFIGUREPAGE_PROTOCOL, page);
  }
  if (transport() == SipTransport::kTls && !setUpTls(host, page)) return false;
  // Both accounts use the one service host: its addresses are looked up once.
  serverAddresses_ = serverAddresses(host);
  // Registration and call settings built later read this flag.
  natActive_ = config_.hasNat;
  for (int i = 0; i < kAccounts; ++i) {
    if (!accounts_[i].sip.exists) continue;
    const AccountSettings given = accountSettings(config_.sip, i);
    Sptr<SipUrl> url;
    try {
      // A parser exception and a URL without a host both lead to the same refusal below.
      url = makeSptr<SipUrl>(given.uri);
    } catch (const SipUrlParserException&) {
      // refused just below, as an address without a host is
    }
    if (!url || url->getHost().empty()) {
      return fail(ERROR_INVALIDSIPURL, LocaleString(kTextInvalidUrl, {given.uri}), CONFIGUREPAGE_PROTOCOL,
                  page);
    }
    std::uint16_t port = given.port;
    // Built from the number, so it is resolved without a lookup. Port 0 makes the UDP stack search
    // 1024 to 65535 in random order.
    HostAddress local(localIp, port);
    if (port == 0) local.setRandomOrder(true);
    // Behind a NAT, the public address is the configured external IP with the same port unless
    // that text names one; otherwise it is the local address itself.
    accounts_[i].sip = sipAccount(i, url, local, natActive_ ? HostAddress(Data(config_.natExternalIp), port) : local);
  }
  setSipLocalHost(HostAddress::toDotted(localIp));
  return true;
}

bool CVXSipUserAgent::resolveServiceProxy(Account& account, const ServiceHost& host) {
  Data resolvedHost;
  std::uint16_t resolvedPort = 0;
  // With SRV, any one listed service that resolves proves the host; the host and port it yields
  // are not kept.
  if (config_.dnsSrv) {
    DnsResolver& resolver = DnsResolver::instance();
    const auto services = srvServices();
    if (std::none_of(services.begin(), services.end(), [&](const auto& service) {
          return resolver.resolveService(service.first, service.second, Data(host.host), host.port, resolvedHost,
                                         resolvedPort);
        })) {
      return false;
    }
    // Each request is routed through the DNS mapping, so failover can move it to the next server.
    account.serviceProxy = HostAddress(Data(host.host), host.port);
    return true;
  }
  // Without SRV, a port of 0 becomes the transport's default port, and the name must resolve now
  // or Initialize fails.
  account.serviceProxy = HostAddress(Data(host.host), host.port != 0 ? host.port : traitsOf(transport()).defaultPort);
  return account.serviceProxy.resolve();
}

std::vector<Data> CVXSipUserAgent::serverAddresses(const ServiceHost& host) const {
  std::uint32_t numeric = 0;
  if (HostAddress::parseDotted(host.host, numeric)) return {HostAddress::toDotted(numeric)};
  DnsResolver& resolver = DnsResolver::instance();
  // The host's own A records come first. With SRV, the A records of every target of every service
  // are appended, and duplicates are kept.
  std::vector<Data> addresses = resolver.lookupA(Data(host.host));
  if (!config_.dnsSrv) return addresses;
  for (const auto& [service, protocol] : srvServices()) {
    for (const SrvRecord& record :
         resolver.querySrv(Data("_") + service + "._" + protocol + "." + Data(host.host))) {
      for (Data& address : resolver.lookupA(record.target)) addresses.push_back(std::move(address));
    }
  }
  return addresses;
}

bool CVXSipUserAgent::fromServiceHost(const SipMsg& message) {
  return std::any_of(serverAddresses_.begin(), serverAddresses_.end(), [&](const Data& address) {
    // Compares numbers only, so checking a message's source never waits on DNS.
    return HostAddress::isSameNumericHost(address.view(), message.getReceivedFromHost().view());
  });
}

SipTransport CVXSipUserAgent::transport() const {
  // Any other value keeps the datagrams an unknown setting always meant.
  return parseSipTransport(config_.transport).value_or(SipTransport::kUdp);
}

// TLS asks for its own service only. Otherwise UDP comes before TCP, which is the order
// resolveServiceProxy tries them in and decides which one sendKeepAlives uses.
std::vector<std::pair<const char*, const char*>> CVXSipUserAgent::srvServices() const {
  const SipTransportTraits& tls = traitsOf(SipTransport::kTls);
  if (transport() == SipTransport::kTls) return {{tls.srvService, tls.srvProtocol}};
  const SipTransportTraits& udp = traitsOf(SipTransport::kUdp);
  const SipTransportTraits& tcp = traitsOf(SipTransport::kTcp);
  return {{udp.srvService, udp.srvProtocol}, {tcp.srvService, tcp.srvProtocol}};
}

bool CVXSipUserAgent::setUpTls(const ServiceHost& host, tConfigurePage* page) {
  // The certificate must name the service host as configured: with SRV records, the domain they
  // were asked for, since the records themselves come unprotected.
  std::string error;
  tls_ = TlsClientContext::create({host.host, config_.tlsCaFile}, error);
  if (tls_) return true;
  // The context's error text is shown to the host as it is.
  return fail(ERROR_INVALIDVALUE, error, CONFIGUREPAGE_PROTOCOL, page);
}

bool CVXSipUserAgent::failPortsInUse(int account, tConfigurePage* page) {
  // The message names the configured port, which is 0 when a random port was asked for.
  std::string port = std::to_string(accountSettings(config_.sip, account).port);
  return fail(ERROR_ALLPORTSINUSE, LocaleString(kTextPortsInUse, {port, control::kProduct}), CONFIGUREPAGE_PROTOCOL,
              page);
}

bool CVXSipUserAgent::startTransceivers(tConfigurePage* page) {
  for (int i = 0; i < kAccounts; ++i) {
    Account& account = accounts_[i];
    if (!account.sip.exists) continue;
    try {
      // An exception thrown while the transceiver is built ends Initialize. All ports busy gives
      // ERROR_ALLPORTSINUSE, and any other socket failure is reported as a missing network
      // adapter.
      account.transceiver = std::make_unique<SipTransceiver>(transceiver::kApplicationName, account.sip.local,
                                                             config_.useSeparatePort, true, 0,
                                                             options_.timings.retransmit,
                                                             transceiver::ReceiveLimits{}, tls_);
    } catch (const UdpStackExceptionPortsInUse&) {
      return failPortsInUse(i, page);
    } catch (const UdpStackException&) {
      return fail(ERROR_INVALIDNETWORKADAPTER, LocaleString(kTextNoNetworkAdapter), CONFIGUREPAGE_NETWORK, page);
    }
    // What the account's registrar and proxies send is always taken, even while another address
    // floods the phone.
    for (const Data& server : serverAddresses_) account.transceiver->trustSource(HostAddress(server, 0));
    const bool streams = transport() != SipTransport::kUdp;
    const SipTcpConnection* listener =
        transport() == SipTransport::kTls ? account.transceiver->getTls() : account.transceiver->getTcp();
    // An account on TCP without a listener could send nothing: its port is as good as taken.
    if (streams && !listener) return failPortsInUse(i, page);
    // Over TCP the Contact and Via name the listener, which has the datagram port only when that
    // port was free for streams too; over TLS, the port its streams start from.
    account.sip.local.setPort(streams ? listener->getLocalPort() : account.transceiver->getLocalPort());
    // A NAT address configured with port 0 takes the bound port, so the public address carries a
    // port that is actually held.
    if (account.sip.publicAddress.getPort() == 0) account.sip.publicAddress.setPort(account.sip.local.getPort());
    // registrationSettings copies accounts_[i].sip, so the registration is built only after the
    // ports above are final.
    account.registration = std::make_unique<SipRegistrationDialog>(static_cast<RegistrationHost&>(*this),
                                                                   registrationSettings(i));
    account.refresh = std::make_unique<VXTimeOut>();
  }
  // A TLS account's stream is its only way in, whether behind a NAT or not: it is kept open.
  const bool tlsStream = transport() == SipTransport::kTls;
  // Keep-alives run when port refresh method 1 is used behind a NAT with a nonzero interval, and
  // always over TLS. For example, TLS without a NAT interval uses kStreamKeepAliveSeconds, and 25
  // seconds gives 25000 ms between rounds.
  if ((config_.portRefreshMethod == 1 && natActive_ && config_.natKeepAliveSeconds != 0) || tlsStream) {
    const std::uint32_t seconds = config_.natKeepAliveSeconds != 0 ? config_.natKeepAliveSeconds
                                                                   : useragent::kStreamKeepAliveSeconds;
    keepAliveMs_ = seconds * 1000;
    keepAlive_ = std::make_unique<VXTimeOut>();
    // The timer carries the agent id and Timer::KeepAlive rather than a pointer; onTimeOut
    // restarts it after each round.
    keepAlive_->Start(keepAliveMs_, &timeOutCallback,
                      reinterpret_cast<void*>((id_ << kTimerBits) | static_cast<std::uintptr_t>(Timer::KeepAlive)));
  }
  for (int i = 0; i < kAccounts; ++i) {
    Account& account = accounts_[i];
    if (!account.sip.exists) continue;
    // Dispatch starts last, so no message reaches ReceiveSipMessage before every account's
    // registration and refresh timer exist.
    account.transceiver->startDispatch([this, i](SipMsgList& list) { ReceiveSipMessage(i, list); });
  }
  return true;
}

SipAccount CVXSipUserAgent::sipAccount(int index, const Sptr<SipUrl>& url, const HostAddress& local,
                                       const HostAddress& publicAddress) const {
  const AccountSettings given = accountSettings(config_.sip, index);
  SipAccount account;
  account.index = static_cast<std::uint16_t>(index);
  account.exists = true;
  account.url = url;
  account.displayName = given.name;
  account.user = given.user;
  account.password = given.password;
  account.local = local;
  account.publicAddress = publicAddress;
  account.transport = transport();
  account.useRPort = config_.useRPort;
  account.userAgent = config_.userAgent;
  return account;
}

RegistrationSettings CVXSipUserAgent::registrationSettings(int index) const {
  RegistrationSettings settings;
  // A copy of the account as it stands now, which is why startTransceivers calls this only after
  // its port updates.
  settings.account = accounts_[index].sip;
  settings.interval = config_.registerInterval;
  settings.portRefreshMethod = config_.portRefreshMethod;
  settings.natActive = natActive_;
  settings.keepAliveSeconds = config_.natKeepAliveSeconds;
  settings.retryDelayMs = static_cast<std::uint32_t>(options_.timings.retryDelay.count());
  return settings;
}

// --- Registration ---

void CVXSipUserAgent::startRefresh(int index, std::uint32_t ms) {
  Account& account = accounts_[index];
  // No timer is armed once shutdown has begun, or for an account without a refresh timer.
  if (shuttingDown_ || !account.refresh) return;
  Log(kLogChannel, LOG_INFO, "Account [%d] registers again in %u ms", index, ms);
  // The account index itself is the timer value, and onTimeOut reads it back as an account index.
  account.refresh->Start(ms, &timeOutCallback, reinterpret_cast<void*>((id_ << kTimerBits) | std::uintptr_t(index)));
}

void CVXSipUserAgent::registrationChanged(int index) {
  RegistrationAccountState state = accounts_[index].registration->reported();
  // A per-account state of kRegistrationNone is not reported to the host.
  if (state != kRegistrationNone) notify_->OnRegistrationStateByAccountChanged(index, reported(state));
  RegistrationAccountState combined =
      combinedRegistrationState(AccountStateLocked(0), accounts_[1].sip.exists, AccountStateLocked(1));
  // The combined state reaches the host only when it changes, and never as kRegistrationNone.
  if (combined == combinedState_) return;
  combinedState_ = combined;
  if (combined != kRegistrationNone) notify_->OnRegistrationStateChanged(reported(combined));
}

void CVXSipUserAgent::unregistered(int) {
  std::lock_guard guard(waitMutex_);
  // Shutdown waits on this counter; the notify wakes it before its 50 ms poll ends.
  --pendingUnregistrations_;
  unregistered_.notify_all();
}

// --- Time-outs ---

void CVXSipUserAgent::timeOutCallback(void* userData, VXTimeOut*) {
  auto value = reinterpret_cast<std::uintptr_t>(userData);
  std::shared_ptr<CVXSipUserAgent> agent;
  {
    std::lock_guard guard(gAgentsMutex);
    auto found = agents().find(value >> kTimerBits);
    // The weak_ptr is promoted under gAgentsMutex, so an agent being destroyed gives null and the
    // time-out is dropped. The shared_ptr keeps the agent alive through onTimeOut.
    if (found != agents().end()) agent = found->second.lock();
  }
  if (agent) agent->onTimeOut(value & kTimerMask);
}

void CVXSipUserAgent::onTimeOut(std::uintptr_t value) {
  VXLockHolder hold(lock_);
  // A timer that fires after shutdown began, or before initialization finished, does nothing.
  if (shuttingDown_ || !initialized_) return;
  // Values from Timer::FirstDialog up are dialog timer keys: FirstDialog + 7 reaches
  // subscriptions_ as key 7.
  if (value >= static_cast<std::uintptr_t>(Timer::FirstDialog)) {
    subscriptions_.onTimeOut(static_cast<std::uint32_t>(value - static_cast<std::uintptr_t>(Timer::FirstDialog)));
    return;
  }
  auto timer = static_cast<Timer>(value);
  if (timer == Timer::KeepAlive) {
    sendKeepAlives();
    // Re-armed only while keepAlive_ exists; Shutdown moves it out, which ends the cycle.
    if (keepAlive_) keepAlive_->Start(keepAliveMs_, &timeOutCallback,
                                      reinterpret_cast<void*>((id_ << kTimerBits) | std::uintptr_t(Timer::KeepAlive)));
    return;
  }
  // Any other value is the account index that startRefresh put in, and that account's registration
  // starts again.
  int index = static_cast<int>(timer);
  if (accounts_[index].registration) accounts_[index].registration->start();
}

void CVXSipUserAgent::armTimer(std::uint32_t key, std::uint32_t ms) {
  if (shuttingDown_) return;
  // One VXTimeOut per key, created on first use and restarted afterwards; Shutdown cancels and
  // frees them all.
  std::unique_ptr<VXTimeOut>& timeOut = dialogTimers_[key];
  if (!timeOut) timeOut = std::make_unique<VXTimeOut>();
  std::uintptr_t value = static_cast<std::uintptr_t>(Timer::FirstDialog) + key;
  timeOut->Start(ms, &timeOutCallback, reinterpret_cast<void*>((id_ << kTimerBits) | value));
}

void CVXSipUserAgent::cancelTimer(std::uint32_t key) {
  // An unknown key is ignored.
  if (auto found = dialogTimers_.find(key); found != dialogTimers_.end()) found->second->Cancel();
}

const SipAccount* CVXSipUserAgent::account(int index) {
  // Returns null for an index outside 0 to kAccounts - 1, a disabled account, or one without a
  // URL.
  if (index < 0 || index >= kAccounts || !accounts_[index].sip.exists || !accounts_[index].sip.url) return nullptr;
  return &accounts_[index].sip;
}

void CVXSipUserAgent::sendKeepAlives() {
  for (Account& account : accounts_) {
    if (!account.transceiver) continue;
    HostAddress destination = account.serviceProxy;
    // With SRV, the first service is resolved again at every round, so the keep-alive follows the
    // DNS answer. An account whose lookup fails is skipped for that round.
    if (config_.dnsSrv) {
      Data host;
      std::uint16_t port = 0;
      const auto [service, protocol] = srvServices().front();
      if (!DnsResolver::instance().resolveService(service, protocol, destination.getHostName(), destination.getPort(),
                                                  host, port)) {
        continue;
      }
      destination = HostAddress(host, port);
    }
    account.transceiver->sendKeepAlive(destination);
  }
}

// --- Sending ---

void CVXSipUserAgent::SendSipRequest(int index, const Sptr<SipMsg>& request) {
  Account& account = accounts_[index];
  if (!account.transceiver) return;
  HostAddress destination = account.serviceProxy;
  // Without SRV, every request goes to serviceProxy. With SRV, DnsMapping may change host and port
  // for each request, and a port left at 0 becomes kDefaultSipPort.
  if (config_.dnsSrv) {
    Data host = account.serviceProxy.getHostName();
    std::uint16_t port = account.serviceProxy.getPort();
    DnsMapping::instance().route(*request, host, port, DnsResolver::instance());
    destination = HostAddress(host, port != 0 ? port : kDefaultSipPort);
  }
  Log(kLogChannel, LOG_INFO, "Sending a message to account [%d]", index);
  account.transceiver->sendRequest(request, destination);
}

void CVXSipUserAgent::SendSipResponse(int index, const Sptr<SipMsg>& response) {
  Account& account = accounts_[index];
  std::optional<HostAddress> destination = responseDestination(*response);
  // Nothing is sent when the account has no transceiver or responseDestination gives no address.
  if (!account.transceiver || !destination) return;
  Log(kLogChannel, LOG_INFO, "Sending a message to the account [%d]", index);
  account.transceiver->sendResponse(response, *destination);
}

void CVXSipUserAgent::answer(SipCommand& request, int code, bool describeThisSide) {
  auto response = makeSptr<StatusMsg>(request, code);
  // A 405 carries the allowed methods as Allow headers, and so does an OPTIONS answer.
  if (code == 405 || describeThisSide) {
    for (const char* method : kAllowedMethods) response->add(makeSptr<SipAllow>(std::string_view(method)));
  }
  if (describeThisSide) {
    int index = request.getAccountIndex();
    response->add(makeSptr<SipSupported>(std::string_view(kSupportedOption)));
    // Any Content-Type the response already carries is removed first, so only the SDP type
    // remains.
    response->removeAll<SipContentType>();
    response->add(makeSptr<SipContentType>(Data("application"), Data("sdp")));
    // The SDP describes media at the account's public host.
    response->setBody(options_.describeMedia(accounts_[index].sip.publicHost()));
  }
  SendSipResponse(request.getAccountIndex(), response);
}

// --- Receiving and routing ---

void CVXSipUserAgent::ReceiveSipMessage(int account, SipMsgList& list) {
  if (list.empty()) return;
  // Only the last message of the list is handled.
  Sptr<SipMsg> msg = list.back();
  Log(kLogChannel, LOG_INFO, account == 0 ? "Received a message from account [0]" : "Received a message from the account [1]");
  // The account index is stamped before routing, so answers and REGISTER status find their
  // account.
  msg->setAccountIndex(static_cast<std::uint16_t>(account));
  VXLockHolder hold(lock_);
  if (config_.dnsSrv) {
    FailoverActions actions;
    // With SRV, the failover filter may drop the failed transaction and resend the request to
    // another server through SendSipRequest. A message it stops goes no further.
    actions.dropTransaction = [this, account](const SipMsg& failed) {
      if (accounts_[account].transceiver) accounts_[account].transceiver->forgetRequest(failed);
    };
    actions.resend = [this, account](const Sptr<SipMsg>& request) { SendSipRequest(account, request); };
    if (!FailoverFilter().pass(*msg, actions)) return;
  }
  CallEvent event;
  event.msg = msg;
  if (auto response = Sptr<StatusMsg>::cast(msg)) {
    // A response with two or more Vias is dropped.
    if (int vias = msg->count<SipVia>(); vias >= 2) {
      Log(kLogChannel, LOG_ERROR, "Discard response, more than one Via (%li)", static_cast<long>(vias));
      return;
    }
    Sptr<const SipCSeq> cseq = msg->read<SipCSeq>();
    // The CSeq method picks the event: a 200 to BYE becomes EvRcveByeStatus. A response naming
    // ACK, OPTIONS or an unlisted method is logged and dropped.
    std::optional<CallEventId> id = responseEvent(cseq->getMethodType());
    if (!id) {
      Log(kLogChannel, LOG_ERROR, "Unknown response received (%s)", cseq->getMethod().text());
      return;
    }
    event.id = *id;
    ProcessCallEvent(event);
    return;
  }
  auto request = Sptr<SipCommand>::cast(msg);
  if (!request) return;
  if (msg->count<SipVia>() == 0) {
    Log(kLogChannel, LOG_ERROR, "Discard request, no Via where to send the response");
    return;
  }
  // Nothing answers an ACK; a CANCEL cannot be refused for what its INVITE required.
  if (request->getType() != SIP_ACK && request->getType() != SIP_CANCEL) {
    std::vector<Data> unsupported;
    // Collects every Require token other than kSupportedOption, ignoring case; two unknown options
    // give one 420 carrying two Unsupported headers.
    for (int i = 0; i < msg->count<SipRequire>(); ++i) {
      Data option = msg->read<SipRequire>(i)->getToken();
      if (!Data::equalsNoCase(option.view(), kSupportedOption)) unsupported.push_back(option);
    }
    if (!unsupported.empty()) {
      auto response = makeSptr<StatusMsg>(*request, 420);
      for (const Data& option : unsupported) response->add(makeSptr<SipUnsupported>(option));
      SendSipResponse(account, response);
      return;
    }
  }
  std::optional<CallEventId> id = requestEvent(request->getType());
  if (!id) {
    // A method without an event gets 405, REGISTER included; an ACK is never answered.
    if (request->getType() != SIP_ACK) answer(*request, 405);
    return;
  }
  event.id = *id;
  ProcessCallEvent(event);
}

bool CVXSipUserAgent::ProcessCallEvent(CallEvent& event) {
  // Takes lock_ again when called from ReceiveSipMessage or Initialize, which already hold it.
  VXLockHolder hold(lock_);
  Log(kLogChannel, LOG_TRACE, "CVXSipUserAgent::ProcessCallEvent(%s, %d)", callEventName(event.id), event.line);
  auto request = Sptr<SipCommand>::cast(event.msg);
  auto response = Sptr<StatusMsg>::cast(event.msg);
  switch (groupOf(event.id)) {
    case Group::NewCall: {
      // A conference call is an ordinary call to the factory URI; without a configured URI the
      // host gets an error before anything else is checked.
      if (event.id == EvConference) {
        if (config_.conferenceFactoryUri.empty()) {
          notify_->SetError(ERROR_INVALIDVALUE, LocaleString(kTextNoConferenceFactory).c_str());
          return false;
        }
        event.text = Data(config_.conferenceFactoryUri);
        event.id = EvCall;
      }
      // The prefix is added after the conference rewrite, so a conference call never gets one.
      if (const char* prefix = featurePrefix(event.id)) event.text = Data(prefix + event.text.str());
      if (!initialized_ || shuttingDown_) {
        notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidLine).c_str());
        return false;
      }
      // A negative line picks the lowest free line; an explicit line is checked against lines_.
      int line = event.line < 0 ? freeLine() : event.line;
      if (line < 0) {
        notify_->SetError(ERROR_ALLLINESINUSE, LocaleString(kTextAllLinesInUse).c_str());
        return false;
      }
      if (line >= lines_) {
        notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidLine).c_str());
        return false;
      }
      // A line that already has a dialog gets the event itself, and that dialog may refuse it.
      if (CVXSipCallDialog* busy = dialogOnLine(line)) return runDialog(*busy, event);
      return runDialog(*newDialog(line), event);
    }
    case Group::Subscribe:
      return subscriptions_.monitor(event.line, event.text);
    case Group::LineCommand: {
      CVXSipCallDialog* dialog = event.line >= 0 && event.line < lines_ ? dialogOnLine(event.line) : nullptr;
      if (!dialog) {
        notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidLine).c_str());
        return false;
      }
      // Parking dials kParkPrefix in front of the given text.
      if (event.id == EvPark) event.text = Data(call::kParkPrefix + event.text.str());
      return runDialog(*dialog, event);
    }
    case Group::Transfer: {
      CVXSipCallDialog* transferred = dialogOnLine(event.line);
      // The same line given twice counts as no consultation line.
      CVXSipCallDialog* consultation = event.line2 != event.line ? dialogOnLine(event.line2) : nullptr;
      if (!transferred) {
        notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidFirstLine).c_str());
        return false;
      }
      if (!consultation) {
        notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidSecondLine).c_str());
        return false;
      }
      CallEvent from;
      from.id = EvTransferFrom;
      from.line = event.line;
      from.dialog = transferred->id();
      // Read before the consultation call may leave its line.
      std::string target = consultation->remoteTarget();
      std::uint64_t consultationId = consultation->id();
      // The consultation dialog gets EvTransferFrom with the transferred dialog's id first. Only
      // when it accepts does the transferred dialog get EvTransferTo with the consultation's
      // target and id.
      if (!consultation->process(from)) {
        // On refusal the consultation may already be idle, so it is reaped here.
        reapDialogs();
        return false;
      }
      CallEvent to;
      to.id = EvTransferTo;
      to.line = event.line2;
      to.dialog = consultationId;
      to.text = Data(target);
      return runDialog(*transferred, to);
    }
    case Group::ConferenceAdd: {
      // The call on the first line is moved into the conference of the second.
      CVXSipCallDialog* added = dialogOnLine(event.line);
      CVXSipCallDialog* conference = event.line2 != event.line ? dialogOnLine(event.line2) : nullptr;
      if (!added) {
        notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextConferenceFirstLine).c_str());
        return false;
      }
      if (!conference) {
        notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextConferenceSecondLine).c_str());
        return false;
      }
      // The second line must be connected to a conference focus; its URI and dialog id go to the
      // call being added.
      if (!conference->connectedToFocus()) {
        notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextNotConferenceLine).c_str());
        return false;
      }
      event.text = Data(conference->focusUri());
      event.dialog = conference->id();
      return runDialog(*added, event);
    }
    case Group::Invite: {
      if (!request) return false;
      // An INVITE that an existing dialog claims is a re-INVITE and goes to that dialog.
      if (CVXSipCallDialog* dialog = claimingDialog(*request)) return runDialog(*dialog, event);
      // A to-tag without a matching dialog names a dialog this side does not have, so it gets 481.
      if (!request->read<SipTo>()->getTag().empty()) {
        answer(*request, 481);
        return false;
      }
      if (shuttingDown_ || !initialized_) return false;
      int replaces = request->count<SipReplaces>();
      // One Replaces header becomes EvRcveReplaces on a new dialog without a line, carrying the
      // replaced dialog's id; no matching connected dialog gives 481.
      if (replaces == 1) {
        CVXSipCallDialog* replaced = replacedDialog(*request->read<SipReplaces>());
        if (!replaced) {
          answer(*request, 481);
          return false;
        }
        event.id = EvRcveReplaces;
        event.dialog = replaced->id();
        return runDialog(*newDialog(-1), event);
      }
      int line = freeLine();
      // More than one Replaces gives 400 and no free line gives 486, both before any dialog is
      // made.
      if (replaces != 0 || line < 0) {
        answer(*request, replaces == 0 ? 486 : 400);
        return false;
      }
      // An ordinary new INVITE takes the lowest free line.
      return runDialog(*newDialog(line), event);
    }
    case Group::InDialogReply:
      // SUBSCRIBE and NOTIFY answers go to subscriptions first; whatever they do not take is
      // offered to the call dialogs.
      if (response && event.id == EvRcveSubscribeStatus && subscriptions_.onSubscribeStatus(*response)) return true;
      if (response && event.id == EvRcveNotifyStatus && subscriptions_.onNotifyStatus(*response)) return true;
      if (CVXSipCallDialog* dialog = event.msg ? claimingDialog(*event.msg) : nullptr) return runDialog(*dialog, event);
      Log(kLogChannel, LOG_TRACE, "No matching dialog found");
      return false;
    case Group::InDialogRequest:
      // While shutting down no summary or presence change reaches the host any more.
      if (request && event.id == EvRcveNotify && !shuttingDown_ && subscriptions_.onNotify(*request)) return true;
      if (CVXSipCallDialog* dialog = request ? claimingDialog(*request) : nullptr) return runDialog(*dialog, event);
      // An in-dialog request that no dialog claims gets 481.
      if (request) answer(*request, 481);
      return false;
    case Group::Options:
      if (!request) return false;
      // OPTIONS is always answered 200 with Allow, Supported and the local SDP, whatever state the
      // calls are in.
      answer(*request, 200, true);
      return true;
    case Group::Message:
      // A MESSAGE that arrives after shutdown began is neither handled nor answered.
      if (!request || shuttingDown_) return false;
      subscriptions_.onMessage(*request);
      return true;
    case Group::SubscribeRequest:
      if (!request || shuttingDown_) return false;
      // A SUBSCRIBE that subscriptions refuses gets 481.
      if (subscriptions_.onSubscribe(request)) return true;
      answer(*request, 481);
      return false;
    case Group::RegisterStatus: {
      // The account index stamped in ReceiveSipMessage picks the registration; an out-of-range
      // index or an unexpected answer is only logged.
      int index = event.msg ? event.msg->getAccountIndex() : -1;
      if (!response || index < 0 || index >= kAccounts || !accounts_[index].registration ||
          !accounts_[index].registration->onResponse(*response)) {
        Log(kLogChannel, LOG_TRACE, "No matching REGISTER request found");
        return false;
      }
      return true;
    }
    case Group::MessageStatus:
      if (response && subscriptions_.onMessageStatus(*response)) return true;
      Log(kLogChannel, LOG_TRACE, "No matching MESSAGE request found");
      return false;
    case Group::Internal:
      // Only EvMSummarySubscribe acts here; the other internal ids return false when they come
      // from outside.
      if (event.id == EvMSummarySubscribe) {
        subscriptions_.startMessagesWaiting(event.text, event.text2);
        return true;
      }
      return false;
  }
  return false;
}

// --- Commands ---

std::int32_t CVXSipUserAgent::GetNumLines() {
  VXLockHolder hold(lock_);
  return lines_;
}

void CVXSipUserAgent::SetSignals(bool on) {
  VXLockHolder hold(lock_);
  signals_ = on;
}

void CVXSipUserAgent::SetNoRing(bool on) {
  VXLockHolder hold(lock_);
  noRing_ = on;
}

bool CVXSipUserAgent::Call(std::int32_t line, const std::string& address, std::int32_t flags, tMediaType media) {
  CallEvent event;
  event.id = EvCall;
  event.line = line;
  event.text = Data(address);
  event.args = {flags, media, 0, 0};
  return ProcessCallEvent(event);
}

bool CVXSipUserAgent::Dial(std::int32_t line, const std::string& digits) {
  CallEvent event;
  event.id = EvDial;
  event.line = line;
  event.text = Data(digits);
  return ProcessCallEvent(event);
}

bool CVXSipUserAgent::Answer(std::int32_t line, tMediaType media) {
  CallEvent event;
  event.id = EvAnswer;
  event.line = line;
  event.args = {0, media, 0, 0};
  return ProcessCallEvent(event);
}

bool CVXSipUserAgent::Drop(std::int32_t line, std::int32_t reasonCode, const std::string& reason) {
  CallEvent event;
  event.id = EvDrop;
  event.line = line;
  event.text = Data(reason);
  event.args = {0, 0, reasonCode, 0};
  return ProcessCallEvent(event);
}

// The line's stream carries these once calls exist; without a call there is nothing to apply.
void CVXSipUserAgent::SetMusicOnHold(std::int32_t, bool) {}
void CVXSipUserAgent::SetHandsetCallState(tCallStates) {}

bool CVXSipUserAgent::GetLevelSpeakers(std::int32_t*) {
  notify_->SetError(ERROR_NOTSUPPORTED, kNoCallsYet);
  return false;
}

bool CVXSipUserAgent::SetLevelSpeakers(std::int32_t) {
  notify_->SetError(ERROR_NOTSUPPORTED, kNoCallsYet);
  return false;
}

bool CVXSipUserAgent::HasActiveCall() {
  VXLockHolder hold(lock_);
  for (auto& dialog : dialogs_) {
    // Dialogs without a line, such as Replaces or REFER calls, never count as active calls.
    if (dialog->line() >= 0 && dialog->state() != CVXSipCallDialog::kIdle) return true;
  }
  return false;
}

void CVXSipUserAgent::ConfigurationQuery(int code, void* data) {
  VXLockHolder hold(lock_);
  if (!data) return;
  // Code 2 writes the combined state and code 3 fills NetworkStatus from account 0 once
  // initialized; any other code leaves data untouched.
  if (code == 2) *static_cast<std::int32_t*>(data) = combinedState_;
  if (code == 3 && initialized_) {
    auto* status = static_cast<NetworkStatus*>(data);
    status->kind = natActive_ ? NetworkStatus::kStaticNat : NetworkStatus::kDirect;
    status->local = accounts_[0].sip.local;
    status->publicAddress = accounts_[0].sip.publicAddress;
  }
}

bool CVXSipUserAgent::HandleNetworkChange() {
  VXLockHolder hold(lock_);
  if (!initialized_) return false;
  // True means nothing changed: the local address toward account 0's proxy host is still the bound
  // local IP. Before initialization the result is false.
  std::uint32_t now = options_.localAddress(accounts_[0].serviceProxy.getHostName().text());
  HostAddress local = accounts_[0].sip.local;
  // local was built from a number, so getIpV4 does no lookup.
  return now == local.getIpV4();
}

tRegistrationStates CVXSipUserAgent::RegistrationState() {
  VXLockHolder hold(lock_);
  return reported(combinedState_);
}

tRegistrationStates CVXSipUserAgent::RegistrationStateByAccount(std::int32_t account) {
  // AccountState takes lock_ itself.
  return reported(AccountState(account));
}

RegistrationAccountState CVXSipUserAgent::AccountState(int account) {
  VXLockHolder hold(lock_);
  return AccountStateLocked(account);
}

// The caller must already hold lock_; registrationChanged relies on this.
RegistrationAccountState CVXSipUserAgent::AccountStateLocked(int account) const {
  if (account < 0 || account >= kAccounts || !accounts_[account].registration) return kRegistrationNone;
  return accounts_[account].registration->reported();
}

std::int32_t CVXSipUserAgent::RegistrationStateErrorCode(std::int32_t account) {
  VXLockHolder hold(lock_);
  if (account < 0 || account >= kAccounts || !accounts_[account].registration) return 0;
  return accounts_[account].registration->errorCode();
}

std::string CVXSipUserAgent::RegistrationStateErrorDetails(std::int32_t account) {
  VXLockHolder hold(lock_);
  // A disabled or out-of-range account reports kDetailsAccountDisabled; an enabled one without a
  // registration reports kDetailsNotRegistered.
  if (account < 0 || account >= kAccounts || !accounts_[account].sip.exists) return registration::kDetailsAccountDisabled;
  if (!accounts_[account].registration) return registration::kDetailsNotRegistered;
  return accounts_[account].registration->errorDetails();
}

std::uint16_t CVXSipUserAgent::LocalPort(int account) {
  VXLockHolder hold(lock_);
  if (account < 0 || account >= kAccounts || !accounts_[account].transceiver) return 0;
  // Returns 0 for an account without a transceiver.
  return accounts_[account].transceiver->getLocalPort();
}

// --- Presence and instant messages ---

bool CVXSipUserAgent::PresenceMonitor(std::int32_t index, const std::string& address) {
  CallEvent event;
  event.id = EvSubscribe;
  // The presence index travels in the line field through the router.
  event.line = index;
  event.text = Data(address);
  return ProcessCallEvent(event);
}

bool CVXSipUserAgent::GetPresenceState(std::int32_t index, tPresenceStates* state) {
  VXLockHolder hold(lock_);
  return subscriptions_.presenceState(index, state);
}

bool CVXSipUserAgent::SetPresenceLocalState(tPresenceStates state) {
  VXLockHolder hold(lock_);
  return subscriptions_.setLocalState(state);
}

tPresenceStates CVXSipUserAgent::GetPresenceLocalState() {
  VXLockHolder hold(lock_);
  return subscriptions_.localState();
}

bool CVXSipUserAgent::MessageSend(const std::string& address, const std::string& text) {
  VXLockHolder hold(lock_);
  if (!initialized_ || shuttingDown_) {
    notify_->SetError(ERROR_NOTINITIALISED, LocaleString(control::kTextNotInitialized).c_str());
    return false;
  }
  return subscriptions_.sendMessage(Data(address), Data(text));
}

CVXSipMessagesWaitingDialog::State CVXSipUserAgent::MessagesWaitingState() {
  VXLockHolder hold(lock_);
  return subscriptions_.messagesWaitingState();
}

bool CVXSipUserAgent::PresenceActive(std::int32_t index) {
  VXLockHolder hold(lock_);
  return subscriptions_.presenceActive(index);
}

std::size_t CVXSipUserAgent::WatcherCount() {
  VXLockHolder hold(lock_);
  return subscriptions_.watcherCount();
}

std::size_t CVXSipUserAgent::PendingMessageCount() {
  VXLockHolder hold(lock_);
  return subscriptions_.pendingMessageCount();
}

// --- Calls ---

CallSettings CVXSipUserAgent::callSettings() const {
  CallSettings settings;
  for (int i = 0; i < kAccounts; ++i) settings.accounts[i] = accounts_[i].sip;
  settings.natActive = natActive_;
  settings.portRefreshMethod = config_.portRefreshMethod;
  settings.natKeepAliveSeconds = config_.natKeepAliveSeconds;
  // The host's settings as they stand now, so that a call follows what changed since initialization.
  const UserAgentConfig current = options_.config();
  const VXSIPParam* sip = &current.sip;
  settings.dtmfMode = sip->DTMFMode;
  settings.earlyMedia = sip->EarlyMedia != 0;
  settings.localRingbackMode = sip->LocalRingbackMode;
  settings.remoteRingback = sip->RemoteRingback != 0;
  settings.looseTagCheck = sip->LooseTagCheck != 0;
  settings.useReplaces = sip->UseReplaces != 0;
  settings.useOverlapSending = sip->UseOverlapSending != 0;
  settings.sessionMediaMode = sip->SessionMediaMode != 0;
  settings.oldHoldMethod = sip->OldHoldMethod != 0;
  settings.limitCodec = sip->LimitCodec != 0;
  // A long digit map, when set, wins over the fixed-size one in the SIP settings.
  settings.digitMap = current.longDigitMap.empty() ? std::string(sip->DigitMap) : current.longDigitMap;
  settings.digitTimeOutMs = static_cast<std::uint32_t>(options_.timings.digitTimeOut.count());
  const VXNetworkParam* network = &current.network;
  settings.packetLength = static_cast<int>(network->RtpPacketLength);
  settings.modem = network->ConnectionType == 0;
  settings.tos = static_cast<int>(network->RtpTos);
  settings.useSdpPrivateAttribute = current.nat.UseSDPPrivateAttribute != 0;
  settings.natMask = current.nat.NATMask;
  settings.connectionType = network->ConnectionType;
  settings.rtpPorts = {static_cast<int>(network->RtpPortMin), static_cast<int>(network->RtpPortMax)};
  settings.audio = current.audio;
  settings.signals = signals_;
  settings.noRing = noRing_;
  settings.lineDisplayName = lineDisplayName_;
  settings.withMedia = options_.media && mediaStarted_;
  // Keys are offered only where the signalling is encrypted (a plain account with encryption
  // required never initializes).
  if (transport() == SipTransport::kTls && config_.mediaEncryption <= static_cast<std::uint32_t>(call::MediaEncryption::kRequired)) {
    // Any transport but TLS, or a value above kRequired, leaves settings.encryption as
    // CallSettings makes it.
    settings.encryption = static_cast<call::MediaEncryption>(config_.mediaEncryption);
  }
  return settings;
}

CVXSipCallDialog* CVXSipUserAgent::newDialog(int line) {
  // Dialog ids, like agent ids, are never reused, so a late timer or media report cannot reach a
  // newer dialog.
  std::uint64_t id = gNextDialogId++;
  CVXSipCallDialog::TimeOuts timeOuts;
  // Each slot takes a time-out pooled from ended dialogs while any remain; an empty pool leaves
  // the slot as it is.
  for (auto& timeOut : timeOuts) {
    if (timeOutPool_.empty()) continue;
    timeOut = std::move(timeOutPool_.back());
    timeOutPool_.pop_back();
  }
  {
    std::lock_guard guard(gAgentsMutex);
    // The id maps to this agent until reapDialogs or Shutdown removes it.
    dialogAgents()[id] = id_;
  }
  dialogs_.push_back(std::make_unique<CVXSipCallDialog>(static_cast<CallDialogHost&>(*this), callSettings(), line, id, std::move(timeOuts),
                                                        &startDialogTimer, &streamReport));
  // Mirrors dialogs_.size() so that Shutdown can wait on it without holding lock_.
  liveDialogs_ = dialogs_.size();
  return dialogs_.back().get();
}

CVXSipCallDialog* CVXSipUserAgent::dialogOnLine(int line) {
  // Dialogs that let their line go carry -1: no line number reaches them.
  if (line < 0 || line >= lines_) return nullptr;
  for (auto& dialog : dialogs_) {
    if (dialog->line() == line) return dialog.get();
  }
  return nullptr;
}

CVXSipCallDialog* CVXSipUserAgent::claimingDialog(SipMsg& msg) {
  for (auto& dialog : dialogs_) {
    if (dialog->claims(msg)) return dialog.get();
  }
  return nullptr;
}

int CVXSipUserAgent::freeLine() {
  for (int line = 0; line < lines_; ++line) {
    // Returns the lowest line without a dialog, or -1 when every line below lines_ is taken.
    if (!dialogOnLine(line)) return line;
  }
  return -1;
}

bool CVXSipUserAgent::runDialog(CVXSipCallDialog& dialog, CallEvent& event) {
  // Reaping follows every event a dialog handles, so a dialog that went idle leaves dialogs_ at
  // once.
  bool handled = dialog.process(event);
  reapDialogs();
  return handled;
}

void CVXSipUserAgent::reapDialogs() {
  std::vector<std::uint64_t> ended;
  std::erase_if(dialogs_, [&](std::unique_ptr<CVXSipCallDialog>& dialog) {
    if (dialog->state() != CVXSipCallDialog::kIdle) return false;
    // An idle dialog's time-outs return to the pool for the next newDialog, and its id leaves
    // dialogAgents, so its late timers find nothing.
    for (auto& timeOut : dialog->takeTimeOuts()) timeOutPool_.push_back(std::move(timeOut));
    ended.push_back(dialog->id());
    std::lock_guard guard(gAgentsMutex);
    dialogAgents().erase(dialog->id());
    return true;
  });
  // No link may outlive its dialog; a call dropped for that ends in a later round.
  for (std::uint64_t id : ended) {
    // Every surviving dialog drops its links to the ended ones.
    for (std::size_t i = 0; i < dialogs_.size(); ++i) dialogs_[i]->forget(id);
  }
  // A dialog that this forgetting left unused triggers another round, until no round leaves a
  // dialog unused.
  if (!ended.empty() && std::any_of(dialogs_.begin(), dialogs_.end(), [](auto& d) { return d->unused(); })) {
    reapDialogs();
    return;
  }
  liveDialogs_ = dialogs_.size();
  if (dialogs_.empty()) {
    std::lock_guard guard(waitMutex_);
    // With no dialogs left, Shutdown's wait is woken.
    unregistered_.notify_all();
  }
}

CVXSipCallDialog* CVXSipUserAgent::callDialog(std::uint64_t id) {
  for (auto& dialog : dialogs_) {
    if (dialog->id() == id) return dialog.get();
  }
  return nullptr;
}

CVXSipCallDialog* CVXSipUserAgent::newReferCall() {
  // Returns null once shutdown began or before initialization; the new dialog has no line.
  if (shuttingDown_ || !initialized_) return nullptr;
  return newDialog(-1);
}

// The dialog a Replaces header names: its Call-ID, our tag as to-tag and the peer's as from-tag.
CVXSipCallDialog* CVXSipUserAgent::replacedDialog(const SipReplaces& replaces) {
  for (auto& dialog : dialogs_) {
    if (dialog->state() != CVXSipCallDialog::kConnected) continue;
    SipReplaces ours(dialog->replacesValue());
    // Seen from the sender of the INVITE, our tag is the to-tag: the two are swapped.
    if (ours.getCallId() == replaces.getCallId() && ours.getToTag() == replaces.getFromTag() &&
        ours.getFromTag() == replaces.getToTag()) {
      return dialog.get();
    }
  }
  return nullptr;
}

void CVXSipUserAgent::sendCallRequest(int account, const Sptr<SipMsg>& request) { SendSipRequest(account, request); }

void CVXSipUserAgent::sendCallResponse(int account, const Sptr<SipMsg>& response) {
  SendSipResponse(account, response);
}

void CVXSipUserAgent::dialTimedOut(int line) {
  CallEvent event;
  event.id = EvDial;
  event.line = line;
  // A dial with text "T" takes the same route as a host Dial.
  event.text = Data("T");
  ProcessCallEvent(event);
}

void CVXSipUserAgent::startDialogTimer(VXTimeOut& timeOut, std::uint64_t dialogId, CVXSipCallDialog::Timer timer,
                                       std::uint32_t ms) {
  // For example, dialog 5 with timer 1 gives (5 << 2) | 1 = 21, and dialogTimeOutCallback splits
  // 21 back into 5 and 1.
  auto value = (dialogId << kDialogTimerBits) | static_cast<std::uint64_t>(timer);
  timeOut.Start(ms, &dialogTimeOutCallback, reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)));
}

std::shared_ptr<CVXSipUserAgent> CVXSipUserAgent::agentOfDialog(std::uint64_t dialogId) {
  std::lock_guard guard(gAgentsMutex);
  auto dialog = dialogAgents().find(dialogId);
  if (dialog == dialogAgents().end()) return nullptr;
  auto agent = agents().find(dialog->second);
  return agent == agents().end() ? nullptr : agent->second.lock();
}

void CVXSipUserAgent::dialogTimeOutCallback(void* userData, VXTimeOut*) {
  auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(userData));
  std::uint64_t dialogId = value >> kDialogTimerBits;
  // Only the low two bits are the timer.
  auto timer = static_cast<CVXSipCallDialog::Timer>(value & ((1u << kDialogTimerBits) - 1));
  std::shared_ptr<CVXSipUserAgent> agent = agentOfDialog(dialogId);
  // A dialog id that is no longer mapped, or whose agent is gone, ends the callback here.
  if (!agent) return;
  VXLockHolder hold(agent->lock_);
  for (auto& dialog : agent->dialogs_) {
    if (dialog->id() != dialogId) continue;
    // The timer reaches only the dialog with that id, and reaping follows right after.
    dialog->onTimer(timer);
    agent->reapDialogs();
    return;
  }
}

void CVXSipUserAgent::streamReport(void* owner, int event, long a, long b) {
  // owner is the dialog id carried as a pointer value, not an object.
  auto dialogId = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(owner));
  std::shared_ptr<CVXSipUserAgent> agent = agentOfDialog(dialogId);
  if (!agent) return;
  VXLockHolder hold(agent->lock_);
  for (auto& dialog : agent->dialogs_) {
    // Unlike the timer path, no reaping follows a stream report.
    if (dialog->id() == dialogId) dialog->onStreamReport(event, a, b);
  }
}

tCallStates CVXSipUserAgent::CallState(std::int32_t line) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* dialog = dialogOnLine(line);
  // A line without a dialog reads as idle.
  return dialog ? dialog->callState() : CALLSTATE_IDLE;
}

std::int32_t CVXSipUserAgent::DisconnectReasonCode(std::int32_t line) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* dialog = dialogOnLine(line);
  return dialog ? dialog->disconnectReasonCode() : 0;
}

std::string CVXSipUserAgent::DisconnectReason(std::int32_t line) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* dialog = dialogOnLine(line);
  return dialog ? dialog->disconnectReason() : std::string();
}

bool CVXSipUserAgent::Ring(std::int32_t line, bool silent) {
  CallEvent event;
  event.id = EvRing;
  event.line = line;
  // silent travels as args[0] = 1.
  event.args = {silent ? 1 : 0, 0, 0, 0};
  return ProcessCallEvent(event);
}

void CVXSipUserAgent::SetDisplayName(std::int32_t, const std::string& name) {
  VXLockHolder hold(lock_);
  lineDisplayName_ = name;
}

// --- Call features ---

bool CVXSipUserAgent::lineCommand(CallEventId id, std::int32_t line, const std::string& text, std::int32_t arg0,
                                  std::int32_t arg1) {
  CallEvent event;
  event.id = id;
  event.line = line;
  event.text = Data(text);
  event.args = {arg0, arg1, 0, 0};
  return ProcessCallEvent(event);
}

bool CVXSipUserAgent::newCall(CallEventId id, std::int32_t line, const std::string& text, tMediaType media) {
  CallEvent event;
  event.id = id;
  event.line = line;
  event.text = Data(text);
  event.args = {0, media, 0, 0};
  return ProcessCallEvent(event);
}

bool CVXSipUserAgent::Transfer(std::int32_t line, std::int32_t consultationLine) {
  CallEvent event;
  event.id = EvTransfer;
  event.line = line;
  event.line2 = consultationLine;
  return ProcessCallEvent(event);
}

bool CVXSipUserAgent::BlindTransfer(std::int32_t line, const std::string& target) {
  return lineCommand(EvBlindTransfer, line, target);
}

bool CVXSipUserAgent::Park(std::int32_t line, const std::string& text) { return lineCommand(EvPark, line, text); }

bool CVXSipUserAgent::Pickup(std::int32_t line, const std::string& text, tMediaType media) {
  return newCall(EvPickup, line, text, media);
}

bool CVXSipUserAgent::DirectedPickup(std::int32_t line, const std::string& text, tMediaType media) {
  return newCall(EvDirectedPickup, line, text, media);
}

bool CVXSipUserAgent::GroupPickup(std::int32_t line, const std::string& text, tMediaType media) {
  return newCall(EvGroupPickup, line, text, media);
}

bool CVXSipUserAgent::Forward(std::int32_t line, const std::string& target) {
  return lineCommand(EvForward, line, target);
}

bool CVXSipUserAgent::SetMediaMode(std::int32_t line, tMediaType type, tMediaMode mode) {
  // mode goes in args[0] and the media type in args[1].
  return lineCommand(EvSetMediaMode, line, {}, mode, type);
}

bool CVXSipUserAgent::GetMediaMode(std::int32_t line, tMediaType type, tMediaMode* mode) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* dialog = dialogOnLine(line);
  if (!dialog) {
    notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidLine).c_str());
    return false;
  }
  *mode = type == MEDIATYPE_AUDIO ? dialog->mediaMode() : MEDIAMODE_NONE;
  return true;
}

bool CVXSipUserAgent::UpdateCall(std::int32_t line) { return lineCommand(EvUpdateCall, line, {}); }

bool CVXSipUserAgent::Conference(std::int32_t line, tMediaType media) {
  return newCall(EvConference, line, {}, media);
}

bool CVXSipUserAgent::AddToConference(std::int32_t line, std::int32_t conferenceLine) {
  CallEvent event;
  event.id = EvAddToConference;
  event.line = line;
  event.line2 = conferenceLine;
  return ProcessCallEvent(event);
}

bool CVXSipUserAgent::GetConferenceLineNo(std::int32_t line, std::int32_t* conferenceLine) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* dialog = dialogOnLine(line);
  if (!dialog) {
    notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidLine).c_str());
    return false;
  }
  *conferenceLine = dialog->conferenceLine();
  return true;
}

bool CVXSipUserAgent::GetIsConference(std::int32_t line, bool* conference) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* dialog = dialogOnLine(line);
  if (!dialog) {
    notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidLine).c_str());
    return false;
  }
  *conference = dialog->isConference();
  return true;
}

bool CVXSipUserAgent::LocalConference(std::int32_t line, std::int32_t otherLine, bool join) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* first = dialogOnLine(line);
  CVXSipCallDialog* second = otherLine != line ? dialogOnLine(otherLine) : nullptr;
  // Both lines need a dialog with a media stream; the same line given twice counts as no second
  // line.
  if (!first || !first->stream()) {
    notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidFirstLine).c_str());
    return false;
  }
  if (!second || !second->stream()) {
    notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidSecondLine).c_str());
    return false;
  }
  if (!join) {
    first->stream()->LeaveConference(*second->stream());
    return true;
  }
  // Streams already joined are left alone, and that counts as success.
  if (first->stream()->InConferenceWith(*second->stream())) return true;
  if (!first->stream()->JoinConference(*second->stream())) {
    notify_->SetError(ERROR_INVALIDLINENO, LocaleString(kTextInvalidSecondLine).c_str());
    return false;
  }
  return true;
}

std::size_t CVXSipUserAgent::DialogCount() {
  VXLockHolder hold(lock_);
  return dialogs_.size();
}

// --- Shutdown ---

void CVXSipUserAgent::Shutdown() {
  // Time-outs moved into this vector are destroyed only after lock_ is released.
  std::vector<std::unique_ptr<VXTimeOut>> timeOuts;
  {
    VXLockHolder hold(lock_);
    // Runs once: any later call, the destructor's included, returns here.
    if (shuttingDown_) return;
    Log(kLogChannel, LOG_TRACE, "->CVXSipUserAgent::Shutdown()");
    shuttingDown_ = true;
    // No refresh, retry or keep-alive may start anything from here on.
    if (keepAlive_) {
      keepAlive_->Cancel();
      timeOuts.push_back(std::move(keepAlive_));
    }
    for (Account& account : accounts_) {
      if (!account.refresh) continue;
      account.refresh->Cancel();
      timeOuts.push_back(std::move(account.refresh));
    }
    // Subscriptions end before the unregistrations, while their transceivers still run.
    if (initialized_) subscriptions_.shutdown();
    // Dialog timers are cancelled and moved out too, so no subscription timer fires after the
    // subscriptions ended.
    for (auto& [key, timeOut] : dialogTimers_) {
      timeOut->Cancel();
      timeOuts.push_back(std::move(timeOut));
    }
    dialogTimers_.clear();
    // Every call is ended (rejected, cancelled or hung up) and every unregistration goes out
    // first; they are then waited for together, under one bound.
    for (auto& dialog : dialogs_) dialog->dropForShutdown();
    // Dialogs that ended at once leave now; the others stay counted in liveDialogs_ until reaped
    // when their BYE or CANCEL is answered.
    reapDialogs();
    // Every unregistration goes out first; they are then waited for together. A REGISTER
    // still in flight may yet create a binding, so a registering account unregisters too.
    for (Account& account : accounts_) {
      // Its answer is handled under lock_, so it cannot come before it is counted.
      if (!initialized_ || !account.transceiver || !account.registration || !account.registration->stop()) continue;
      std::lock_guard guard(waitMutex_);
      // Counted only when stop() reports an unregistration under way; unregistered() counts it
      // down.
      ++pendingUnregistrations_;
    }
  }
  // Joins a callback already running; it finds the agent shutting down and does nothing.
  timeOuts.clear();
  {
    // Polls every 50 ms until every unregistration is answered and every dialog reaped, or until
    // options_.timings.shutdownWait has passed; the condition variable can wake it early.
    std::unique_lock wait(waitMutex_);
    auto settled = [&] {
      return pendingUnregistrations_ == 0 && liveDialogs_.load() == 0;
    };
    auto end = std::chrono::steady_clock::now() + options_.timings.shutdownWait;
    while (!settled() && std::chrono::steady_clock::now() < end) {
      unregistered_.wait_for(wait, std::chrono::milliseconds(50));
    }
    // After the bound, shutdown goes on regardless; the log gives the number of unregistrations
    // still open.
    if (!settled()) {
      Log(kLogChannel, LOG_WARNING, "%d unregistration(s) or a call's BYE or CANCEL got no answer in time",
          pendingUnregistrations_);
    }
  }
  std::vector<std::unique_ptr<CVXSipCallDialog>> dialogs;
  std::vector<std::unique_ptr<VXTimeOut>> spent;
  {
    VXLockHolder hold(lock_);
    // Remaining dialogs lose their dialogAgents entries, so their late timers and reports find
    // nothing, and their time-outs are moved out to be freed.
    for (auto& dialog : dialogs_) {
      for (auto& timeOut : dialog->takeTimeOuts()) spent.push_back(std::move(timeOut));
      std::lock_guard guard(gAgentsMutex);
      dialogAgents().erase(dialog->id());
    }
    // dialogs_ is emptied under lock_, so nothing that holds the lock sees dialogs while they are
    // destroyed.
    dialogs = std::move(dialogs_);
    dialogs_.clear();
    liveDialogs_ = 0;
    spent.insert(spent.end(), std::make_move_iterator(timeOutPool_.begin()), std::make_move_iterator(timeOutPool_.end()));
    timeOutPool_.clear();
  }
  // Dialogs and time-outs are destroyed outside lock_, so a time-out callback already waiting for
  // lock_ can finish.
  dialogs.clear();
  spent.clear();
  std::vector<std::unique_ptr<SipTransceiver>> transceivers;
  {
    VXLockHolder hold(lock_);
    for (Account& account : accounts_) {
      if (account.transceiver) transceivers.push_back(std::move(account.transceiver));
    }
    // initialized_ goes false only after the dialogs are gone.
    initialized_ = false;
  }
  // Outside the lock: a dispatch thread may be waiting for it.
  transceivers.clear();
  bool media = false;
  {
    VXLockHolder hold(lock_);
    media = mediaStarted_;
    mediaStarted_ = false;
  }
  // The media engine stops last, after every call's stream is gone.
  if (media) CVXStm::Shutdown();
  Log(kLogChannel, LOG_TRACE, "<-CVXSipUserAgent::Shutdown()");
}

}  // namespace vx

// --- Media of a line's call, INFO and the line's account.

namespace vx {

// Every per-line media command comes through here: no dialog or no stream gives
// ERROR_INVALIDCALLSTATE, and a refused action gives ERROR_INVALIDSTREAMCOMPONENT.
bool CVXSipUserAgent::withLineStream(std::int32_t line, const std::function<bool(CVXStm&)>& action) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* dialog = line >= 0 && line < lines_ ? dialogOnLine(line) : nullptr;
  CVXStm* stream = dialog ? dialog->stream() : nullptr;
  if (!stream) {
    notify_->SetError(ERROR_INVALIDCALLSTATE, useragent::kNoMediaOnLine);
    return false;
  }
  if (action(*stream)) return true;
  notify_->SetError(ERROR_INVALIDSTREAMCOMPONENT, useragent::kMediaRefused);
  return false;
}

bool CVXSipUserAgent::withEveryStream(const std::function<bool(CVXStm&)>& action) {
  VXLockHolder hold(lock_);
  bool any = false;
  bool ok = true;
  for (auto& dialog : dialogs_) {
    if (dialog->line() < 0 || !dialog->stream()) continue;
    any = true;
    // The action runs on every stream even after one failed; ok only records the failure.
    ok = action(*dialog->stream()) && ok;
  }
  // No stream at all and a refusal are reported as different errors; the result is true only when
  // a stream existed and every stream accepted.
  if (!any) notify_->SetError(ERROR_INVALIDCALLSTATE, useragent::kNoMediaAtAll);
  else if (!ok) notify_->SetError(ERROR_INVALIDSTREAMCOMPONENT, useragent::kMediaRefused);
  return any && ok;
}

// A line without a call keeps nothing here: the control applies its line settings again once the
// call's media starts (ApplyLineAudioSettings).
void CVXSipUserAgent::SetMicroMute(std::int32_t line, bool muted) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* dialog = line >= 0 && line < lines_ ? dialogOnLine(line) : nullptr;
  // Without a dialog or stream the call does nothing and reports nothing.
  if (dialog && dialog->stream()) dialog->stream()->MuteMicro(muted);
}

void CVXSipUserAgent::SetSpeakersMute(std::int32_t line, bool muted) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* dialog = line >= 0 && line < lines_ ? dialogOnLine(line) : nullptr;
  if (dialog && dialog->stream()) dialog->stream()->MuteSpeakers(muted);
}

void CVXSipUserAgent::SetUseAudioDevice(std::int32_t line, bool use) {
  VXLockHolder hold(lock_);
  CVXSipCallDialog* dialog = line >= 0 && line < lines_ ? dialogOnLine(line) : nullptr;
  // The audio settings are read anew from the host's configuration.
  if (dialog && dialog->stream()) dialog->stream()->UseAudioDevice(use, options_.config().audio);
}

bool CVXSipUserAgent::InfoSend(std::int32_t line, const std::string& contentType, const std::string& content) {
  CallEvent event;
  event.id = EvInfo;
  event.line = line;
  event.text = Data(contentType);
  event.text2 = Data(content);
  return ProcessCallEvent(event);
}

bool CVXSipUserAgent::GetAccountOfLine(std::int32_t line, std::int32_t* account) {
  VXLockHolder hold(lock_);
  if (line < 0 || line >= lines_) {
    notify_->SetError(ERROR_INVALIDLINENO, LocaleString(useragent::kTextInvalidLine).c_str());
    return false;
  }
  CVXSipCallDialog* dialog = dialogOnLine(line);
  *account = dialog ? dialog->account() : 0;
  return true;
}

bool CVXSipUserAgent::GetLevelMicro(std::int32_t*) {
  notify_->SetError(ERROR_NOTSUPPORTED, useragent::kNoLevels);
  return false;
}

bool CVXSipUserAgent::SetLevelMicro(std::int32_t) {
  notify_->SetError(ERROR_NOTSUPPORTED, useragent::kNoLevels);
  return false;
}

bool CVXSipUserAgent::Play(std::int32_t line, const std::string& file, bool local) {
  // A negative line is refused before any stream is looked up.
  if (line < 0) {
    notify_->SetError(ERROR_NOTSUPPORTED, useragent::kNoLocalPlayer);
    return false;
  }
  return withLineStream(line, [&](CVXStm& stream) { return stream.Play(file.c_str(), true, !local); });
}

bool CVXSipUserAgent::StopPlay(std::int32_t line) {
  return withLineStream(line, [](CVXStm& stream) {
    // StopPlay always counts as success.
    stream.StopPlay();
    return true;
  });
}

bool CVXSipUserAgent::PausePlay(std::int32_t line, bool pause) {
  return withLineStream(line, [&](CVXStm& stream) { return stream.PausePlay(pause); });
}

bool CVXSipUserAgent::Record(std::int32_t line, const std::string& file, std::int32_t format) {
  return withLineStream(line, [&](CVXStm& stream) { return stream.Record(file.c_str(), format); });
}

bool CVXSipUserAgent::StopRecord(std::int32_t line) {
  return withLineStream(line, [](CVXStm& stream) {
    stream.StopRecord();
    return true;
  });
}

bool CVXSipUserAgent::PauseRecord(std::int32_t line, bool pause) {
  return withLineStream(line, [&](CVXStm& stream) { return stream.PauseRecord(pause); });
}

bool CVXSipUserAgent::MonitorSilence(std::int32_t line, std::int32_t lengthMs) {
  return withLineStream(line, [&](CVXStm& stream) { return stream.MonitorSilence(lengthMs); });
}

bool CVXSipUserAgent::MonitorMicro(std::int32_t intervalMs) {
  return withEveryStream([&](CVXStm& stream) { return stream.MonitorMicro(intervalMs); });
}

bool CVXSipUserAgent::MonitorSpeakers(std::int32_t intervalMs) {
  return withEveryStream([&](CVXStm& stream) { return stream.MonitorSpeakers(intervalMs); });
}

bool CVXSipUserAgent::GenerateBeep(std::int32_t line, std::int32_t lengthMs) {
  return withLineStream(line, [&](CVXStm& stream) { return stream.StartTone(lengthMs, true, false); });
}

}  // namespace vx
