#include "transport/transceiver/SipTransceiver.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "runtime/log/Log.hpp"
#include "runtime/log/LogLazy.hpp"
#include "transport/transaction/SipTransactionDB.hpp"
#include "transport/transaction/SipTransactionGC.hpp"
#include "transport/transceiver/IncomingVia.hpp"
#include "transport/transceiver/TransceiverDefaults.hpp"

namespace vx {

namespace {

bool isTcp(const Data& transport) { return Data::equalsNoCase(transport.view(), "TCP"); }
bool isTls(const Data& transport) { return Data::equalsNoCase(transport.view(), "TLS"); }

}  // namespace

SipTransceiver::SipTransceiver(const Data& applicationName, const HostAddress& local, bool separatePort,
                               bool markIncoming, int mode, transaction::RetransmitTimers timers,
                               transceiver::ReceiveLimits limits, std::shared_ptr<const StreamSecurity> tls)
    : markIncoming_(markIncoming), sentResponses_(SipTransactionGC::instance(), limits.storeBudget) {
  HostAddress printable = local;
  Log(transceiver::kLogChannel, LOG_INFO, "Loading SIP stack on address %s", printable.getPrintable().text());
  Log(transceiver::kLogChannel, LOG_TRACE, "Application: %s", applicationName.text());
  SipTransactionDB::setTransceiverMode(mode);
  udp_ = std::make_unique<SipUdpImpl>(local, separatePort, received_, timers, limits);
  if (tls) {
    // The datagram port only holds the number the account's streams start from.
    udp_->discardReceived();
    HostAddress streamsFrom = local;
    streamsFrom.setPort(udp_->getLocalPort());
    tls_ = std::make_unique<SipTcpConnection>(received_, streamsFrom, std::move(tls), limits.maxQueuedMessages,
                                              limits.maxQueuedBytes, timers);
    return;
  }
  try {
    // The listener takes the port the datagrams came to when it can, so one Contact serves both.
    tcp_ = std::make_unique<SipTcpConnection>(received_, local, udp_->getLocalPort(), limits.maxQueuedMessages,
                                              limits.maxQueuedBytes, timers);
  } catch (const VNetworkException& error) {
    // An account on UDP works on without streams; one on TCP finds its messages dropped.
    Log(transceiver::kLogChannel, LOG_ERROR, "TCP transport not started: %s", error.what());
  }
}

SipTransceiver::~SipTransceiver() {
  shuttingDown_ = true;
  received_.shutdown();
  std::thread dispatch;
  {
    std::lock_guard guard(dispatchLock_);
    dispatch = std::move(dispatchThread_);
  }
  if (dispatch.joinable()) {
    if (dispatch.get_id() == std::this_thread::get_id()) {
      // Destroyed by its own callback: the thread cannot wait for itself. It ends once the
      // callback returns, touching nothing of this object.
      *destroyedByCallback_ = true;
      dispatch.detach();
    } else {
      dispatch.join();
    }
  }
  tls_.reset();
  tcp_.reset();
  udp_.reset();
}

namespace {

// Names are looked up here, on the sender's thread, once: the send loop never waits for DNS, so
// one slow lookup cannot hold up every other retransmission of the account.
HostAddress resolved(const HostAddress& destination) {
  HostAddress address = destination;
  address.resolve();
  return address;
}

// A dotted address is read; a name is left unresolved, and the send loop drops what goes to it.
HostAddress numericOnly(const HostAddress& destination) {
  HostAddress address = destination;
  std::uint32_t ip = 0;
  if (address.isResolved()) return address;
  if (HostAddress::parseDotted(address.getHostName().view(), ip)) {
    address.resolve();
  } else {
    Log(transceiver::kLogChannel, LOG_WARNING, "response not sent: %s is a name, and names are not looked up for responses",
        address.getHostName().text());
  }
  return address;
}

}  // namespace

void SipTransceiver::sendRequest(const Sptr<SipMsg>& request, const HostAddress& destination) {
  if (!request) return;
  dispatch(sentRequests_.processSend(request, resolved(destination)));
}

void SipTransceiver::sendResponse(const Sptr<SipMsg>& response, const HostAddress& destination) {
  if (!response) return;
  dispatch(sentResponses_.processSend(response, numericOnly(destination)));
}

bool SipTransceiver::trustSource(const HostAddress& address) {
  HostAddress resolvedAddress = address;
  return resolvedAddress.resolve() && sentResponses_.trustSource(resolvedAddress.getIpV4());
}

bool SipTransceiver::forgetRequest(const SipMsg& request) { return sentRequests_.removeTransaction(request); }

void SipTransceiver::dispatch(const SipMsgContainerPtr& container) {
  if (isTls(container->getTransport())) {
    if (tls_) {
      tls_->send(container);
      return;
    }
    // Never in clear instead: a message meant for TLS is dropped when no TLS transport runs.
    Log(transceiver::kLogChannel, LOG_ERROR, "TLS transport not set up, message dropped");
    SipTransactionGC::instance().collect(container, transaction::kImmediateDelay);
    return;
  }
  if (isTcp(container->getTransport())) {
    if (tcp_) {
      tcp_->send(container);
      return;
    }
    Log(transceiver::kLogChannel, LOG_INFO, "TCP connection not instantiated");
    SipTransactionGC::instance().collect(container, transaction::kImmediateDelay);
    return;
  }
  udp_->send(container);
}

SipMsgList SipTransceiver::receive(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto timeout = std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::optional<SipMsgContainerPtr> next;
    if (timeoutMs < 0) {
      next = received_.getNext();
    } else {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      // A wait of zero still takes what is ready.
      next = received_.getNext(std::max(timeout - elapsed, std::chrono::milliseconds(0)));
      if (!next && Clock::now() - start >= timeout) {
        Log(transceiver::kLogChannel, LOG_TRACE, "timeout value exceeded");
        return {};
      }
    }
    if (shuttingDown_ || received_.isShutdown()) return {};
    if (!next) continue;
    if (std::optional<SipMsgList> list = processReceived(*next)) return std::move(*list);
  }
}

std::optional<SipMsgList> SipTransceiver::processReceived(const SipMsgContainerPtr& container) {
  Sptr<SipMsg> msg = container->getMsg();
  if (msg && msg->getType() != SIP_STATUS && markIncoming_) markIncomingVia(*msg);
  VX_LOG(transceiver::kLogChannel, LOG_TRACE, "Received: %s", container->describe().text());

  bool isResponse = msg ? msg->getType() == SIP_STATUS : container->getType() == SIP_STATUS;
  std::optional<SipMsgList> list =
      isResponse ? sentRequests_.processReceive(container) : sentResponses_.processReceive(container);
  if (list && !list->empty()) return list;
  // No list: the container holds a stored answer to send again, or nothing at all.
  if (container->getMsg() || !container->getText().empty()) dispatch(container);
  return std::nullopt;
}

bool SipTransceiver::startDispatch(DispatchCallback callback) {
  // The thread owns the callback and the flag: both outlive a transceiver its callback destroys.
  std::lock_guard guard(dispatchLock_);
  if (dispatchStarted_) {
    Log(transceiver::kLogChannel, LOG_ERROR, "dispatch already started, second start refused");
    return false;
  }
  dispatchStarted_ = true;
  dispatchThread_ = std::thread([this, callback = std::move(callback), destroyed = destroyedByCallback_] {
    dispatchLoop(callback, *destroyed);
  });
  pthread_setname_np(dispatchThread_.native_handle(), transceiver::kDispatchThreadName);
  return true;
}

void SipTransceiver::dispatchLoop(const DispatchCallback& callback, const std::atomic<bool>& destroyedByCallback) {
  for (;;) {
    SipMsgList list = receive(-1);
    if (list.empty()) return;
    callback(list);
    if (destroyedByCallback) return;
  }
}

void SipTransceiver::sendKeepAlive(const HostAddress& destination) {
  if (tls_) {
    tls_->sendKeepAlive(destination);
    return;
  }
  udp_->sendKeepAlive(destination);
}

}  // namespace vx
