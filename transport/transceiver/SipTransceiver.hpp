#pragma once
// SipTransceiver: the one way in and out of the network for an account. The user agent hands it
// requests and responses to send, and gets from it, on a dispatch thread of its own, the lists of
// messages the transaction stores let through. Over UDP, each transceiver runs a receive thread,
// a send loop that retransmits, and the dispatch thread; messages whose top Via names TCP go
// through the stream transport, which runs three threads of its own. An account on TLS has a
// secured stream transport instead, for messages whose top Via names TLS, and no plain one: its
// streams start from the datagram port, where its Contact says it is.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "sip/data/Data.hpp"
#include "transport/tcp/SipTcpConnection.hpp"
#include "transport/transaction/Fifo.hpp"
#include "transport/transaction/SipMsgContainer.hpp"
#include "transport/transaction/SipSentRequestDB.hpp"
#include "transport/transaction/SipSentResponseDB.hpp"
#include "transport/transaction/TransactionDefaults.hpp"
#include "transport/transceiver/SipUdpImpl.hpp"
#include "transport/transceiver/TransceiverDefaults.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

class SipTransceiver {
 public:
  // Called on the dispatch thread with each list of messages for the user agent.
  using DispatchCallback = std::function<void(SipMsgList&)>;

  // Binds the account's local address (its port or range). `markIncoming` gives incoming
  // requests received/rport in their top Via; `mode` sets the process-wide store mode; `tls`
  // secures the streams. Throws UdpStackExceptionPortsInUse or UdpStackExceptionInvalidAddress.
  SipTransceiver(const Data& applicationName, const HostAddress& local, bool separatePort, bool markIncoming,
                 int mode, transaction::RetransmitTimers timers = {}, transceiver::ReceiveLimits limits = {},
                 std::shared_ptr<const StreamSecurity> tls = nullptr);
  // Stops dispatching, then the transports, then lets the stores and the queue go. The dispatch
  // callback may destroy its own transceiver: the dispatch thread then ends on its own.
  virtual ~SipTransceiver();
  SipTransceiver(const SipTransceiver&) = delete;
  SipTransceiver& operator=(const SipTransceiver&) = delete;

  // A request's destination may be a name: it is looked up here, on the caller's thread.
  virtual void sendRequest(const Sptr<SipMsg>& request, const HostAddress& destination);
  // A response goes to a numeric address only (received, rport, a numeric maddr): it is often
  // sent from the dispatch thread, which must never wait for a name lookup.
  virtual void sendResponse(const Sptr<SipMsg>& response, const HostAddress& destination);
  // The next list of messages for the user agent; empty on time-out (a negative time-out waits
  // for ever) and on shutdown.
  virtual SipMsgList receive(int timeoutMs);

  // Starts the dispatch thread, which calls `callback` with every list until shutdown. False,
  // and nothing changes, when it was started before.
  bool startDispatch(DispatchCallback callback);

  // Forgets the transaction of a request that is about to be sent again as a new one (failover),
  // so that its stored local answer cannot swallow the real one.
  bool forgetRequest(const SipMsg& request);

  // Requests from this address (its IP, whatever the port) are taken past any share of the store
  // of received requests, into a reserve: the user agent names its registrar and proxies. A name
  // is looked up here. False when it cannot be, or when too many addresses are trusted already.
  bool trustSource(const HostAddress& address);
  // New requests refused (and answered 503) because the store had no room for them.
  std::uint64_t getRequestsRefused() const { return sentResponses_.refusedCount(); }

  // Sends CR LF to `destination` at once, outside any transaction: it keeps a NAT binding open.
  // An account on TLS sends a double CR LF on its stream to `destination` instead, which keeps
  // the stream open at a server that closes idle ones.
  void sendKeepAlive(const HostAddress& destination);

  // The port the receive stack bound.
  std::uint16_t getLocalPort() const { return udp_->getLocalPort(); }
  // The stream transport; null when no listening port could be bound.
  const SipTcpConnection* getTcp() const { return tcp_.get(); }
  // The secured stream transport; null unless the account is on TLS.
  const SipTcpConnection* getTls() const { return tls_.get(); }
  // Datagrams queued for the user agent, and those dropped (too long, or the queue full).
  std::uint64_t getDatagramsQueued() const { return udp_->getDatagramsQueued(); }
  std::uint64_t getDatagramsDropped() const { return udp_->getDatagramsDropped(); }

 private:
  void dispatch(const SipMsgContainerPtr& container);
  std::optional<SipMsgList> processReceived(const SipMsgContainerPtr& container);
  void dispatchLoop(const DispatchCallback& callback, const std::atomic<bool>& destroyedByCallback);

  const bool markIncoming_;
  std::atomic<bool> shuttingDown_{false};
  SipUdpImpl::ReceivedQueue received_;
  SipSentRequestDB sentRequests_;
  SipSentResponseDB sentResponses_;
  std::unique_ptr<SipUdpImpl> udp_;
  std::unique_ptr<SipTcpConnection> tcp_;
  std::unique_ptr<SipTcpConnection> tls_;
  // Shared with the dispatch thread, which may outlive this object when its callback destroyed it.
  std::shared_ptr<std::atomic<bool>> destroyedByCallback_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex dispatchLock_;       // guards dispatchThread_ and dispatchStarted_
  std::thread dispatchThread_;
  bool dispatchStarted_ = false;
};

}  // namespace vx
