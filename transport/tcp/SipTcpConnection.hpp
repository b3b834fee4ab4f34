#pragma once
// SipTcpConnection: the stream transport of a transceiver. It listens on the account's address,
// keeps one persistent stream per destination for the requests it sends (an inbound stream is
// reused for the Contact of the peer that opened it), cuts received streams into messages for
// the received queue, and sends each response on the stream its request came on. Nothing is
// sent twice: a request without an answer gets a local 408 after the time the UDP transport
// would have spent on it, and one that cannot be sent gets a local answer at once.
//
// Threads: the poll thread accepts, reads, writes what a slow peer could not take at once and
// closes accepted streams past their time limits; the reader thread frames and decodes; the
// send thread connects, writes and times requests out. Callers only queue, and no thread ever
// waits for a peer: connects and writes a peer does not take at once are finished by the poll
// thread. Each thread sleeps until it has work or one of its deadlines is due, so an idle
// transport does not wake at all.
//
// A secured transport makes its outgoing streams through a StreamSecurity and has no listener:
// the peers it talks to send their requests back on the streams it opened, which start from the
// account's own address and port.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/tcp/NTcpConnInfo.hpp"
#include "transport/tcp/StreamCipher.hpp"
#include "transport/tcp/TcpLimits.hpp"
#include "transport/tcp/VNetworkException.hpp"
#include "transport/tcp/Tcp_ClientSocket.hpp"
#include "transport/tcp/Tcp_ServerSocket.hpp"
#include "transport/transaction/Fifo.hpp"
#include "transport/transaction/SipMsgContainer.hpp"
#include "transport/transaction/TransactionDefaults.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

class SipTcpConnection {
 public:
  using ReceivedQueue = Fifo<SipMsgContainerPtr>;
  using Clock = std::chrono::steady_clock;

  struct Stats {
    std::size_t connections;    // open streams
    std::size_t bufferedBytes;  // received bytes not yet cut into messages, over all streams
    std::size_t routes;         // answer routes of requests received
    std::size_t destinations;   // destinations with a remembered stream
    std::uint64_t dropped;      // messages dropped because the received queue was full
  };

  // Listens through `local` (trying `preferredPort` first) and starts the threads. Messages go
  // to `received`, which must outlive this object; a new one is dropped when the queue holds
  // `maxReceived` messages or it would take the queue past `maxReceivedBytes`. `timers` sets
  // when an unanswered request gets its local 408, `streamTimeouts` when an accepted stream that
  // brings no message, or nothing at all, is closed. Throws VNetworkException when no port can
  // be bound.
  SipTcpConnection(ReceivedQueue& received, const HostAddress& local, std::uint16_t preferredPort,
                   std::size_t maxReceived, std::size_t maxReceivedBytes, transaction::RetransmitTimers timers = {},
                   tcp::StreamTimeouts streamTimeouts = {});
  // A secured transport without listener: every stream is its own, made through `security`, and
  // starts from `local`'s address and port (a port of 0 leaves it to the system).
  SipTcpConnection(ReceivedQueue& received, const HostAddress& local, std::shared_ptr<const StreamSecurity> security,
                   std::size_t maxReceived, std::size_t maxReceivedBytes, transaction::RetransmitTimers timers = {},
                   tcp::StreamTimeouts streamTimeouts = {});
  // Stops every thread (each sees the stop within one wait slice), then closes every stream.
  ~SipTcpConnection();
  SipTcpConnection(const SipTcpConnection&) = delete;
  SipTcpConnection& operator=(const SipTcpConnection&) = delete;

  // Writes the message's text into the container and queues it for the send thread.
  void send(const SipMsgContainerPtr& container);
  // Queues a keep-alive for the open stream of our own to the resolved `destination`; none is
  // opened for it.
  void sendKeepAlive(HostAddress destination);

  // The listener's port; for a secured transport, the port its streams start from.
  std::uint16_t getLocalPort() const { return listener_ ? listener_->getPort() : localPort_; }
  Stats getStats() const;

 private:
  class WakeEvent {
   public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;
    int fd() const { return fd_; }
    void signal();
    void drain();

   private:
    int fd_;
  };
  using RecordPtr = NTcpConnInfo::RecordPtr;
  // A container on its way to the send thread, with what the send thread needs of its message
  // read on the sender's thread: the sender may still be reading the message, which parses
  // headers in place. Without a container it only wakes the send thread.
  struct Outgoing {
    SipMsgContainerPtr container;
    bool hasMessage = false;
    std::string routeKey;  // a response's transaction
    int statusCode = 0;    // a response's
    std::string keepAliveTo;  // without a container: the destination of a keep-alive
  };
  struct Pending {
    SipMsgContainerPtr container;
    Clock::time_point deadline;
    std::shared_ptr<ConnectFailure> connectFailure;  // of the stream it was written to
  };

  SipTcpConnection(ReceivedQueue& received, std::unique_ptr<Tcp_ServerSocket> listener, const HostAddress& local,
                   std::shared_ptr<const StreamSecurity> security, std::size_t maxReceived,
                   std::size_t maxReceivedBytes, transaction::RetransmitTimers timers, tcp::StreamTimeouts streamTimeouts);

  // Poll thread.
  void pollLoop();
  void acceptPending(Clock::time_point& acceptPausedUntil);
  void readFrom(const RecordPtr& record);
  // The next moment the poll thread must look at a stream that stays quiet: a connect, a stalled
  // write or a time limit.
  Clock::time_point nextCheck(const TcpConnRecord& record) const;
  // When an accepted stream is closed for bringing no message, or nothing at all, in time.
  Clock::time_point closesAt(const TcpConnRecord& record) const;
  // False when the stream was closed.
  bool pollConnect(const RecordPtr& record, short revents, Clock::time_point now);
  // Reader thread.
  void readerLoop();
  void cutMessages(const RecordPtr& record);
  // With the record's lock held, after cutting: a message left unfinished must end in time.
  void noteUnfinished(TcpConnRecord& record, bool cut);
  void deliver(std::string text, const RecordPtr& record);
  void dropFull(const RecordPtr& record);
  void rememberContact(SipMsg& msg, const RecordPtr& record);
  // Send thread.
  void sendLoop();
  void sendOne(const Outgoing& outgoing);
  void sendResponse(const Outgoing& outgoing);
  void sendRequest(const SipMsgContainerPtr& container);
  void keepAlive(const std::string& destination);
  RecordPtr connectionFor(HostAddress destination, int& failureStatus, std::string& failureReason);
  // Hands the text to the stream; on failure the stream is closed.
  bool write(Connection& connection, const Data& text);
  NTcpConnInfo::AddResult addRecord(const RecordPtr& record);
  void answerExpired();
  void finish(const SipMsgContainerPtr& container);

  ReceivedQueue& received_;
  const std::size_t maxReceived_;
  const std::size_t maxReceivedBytes_;
  std::atomic<std::uint64_t> dropped_{0};
  const Clock::duration requestTimeout_;
  const tcp::StreamTimeouts streamTimeouts_;
  const std::unique_ptr<Tcp_ServerSocket> listener_;  // null for a secured transport
  const std::shared_ptr<const StreamSecurity> security_;
  const std::uint32_t localAddress_;  // where our own streams start from, for a secured transport
  const std::uint16_t localPort_;
  NTcpConnInfo table_;
  WakeEvent wake_;
  std::atomic<bool> stop_{false};
  Fifo<Outgoing> sendQueue_;
  Fifo<RecordPtr> readable_;
  mutable std::mutex destinationsLock_;  // guards destinations_
  std::map<std::string, std::weak_ptr<TcpConnRecord>> destinations_;
  std::vector<Pending> pending_;  // send thread only: requests waiting for an answer
  std::thread pollThread_;
  std::thread readerThread_;
  std::thread sendThread_;
};

}  // namespace vx
