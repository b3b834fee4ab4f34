#pragma once
// NTcpConnInfo: the open streams of one TCP transport, and the way back from a request received
// on a stream to that stream for the request's responses.
//
// Lock order: the table lock, then the answer-route lock; a record's lock is never held together
// with either.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sip/data/Data.hpp"
#include "sip/message/SipMsg.hpp"
#include "transport/tcp/Connection.hpp"
#include "transport/tcp/StreamFraming.hpp"
#include "transport/transaction/SipMsgContainer.hpp"

namespace vx {

// Why an outgoing stream failed to connect, for the requests written to it, which may outlive
// its record.
struct ConnectFailure {
  // The reason is written once, before the status: whoever sees a status reads it safely.
  void set(int code, std::string why) {
    reason = std::move(why);
    status.store(code, std::memory_order_release);
  }
  int load() const { return status.load(std::memory_order_acquire); }

  std::string reason;  // empty when the status's own phrase says it
  std::atomic<int> status{0};  // the local answer; 0 while none
};

// One open stream and the bytes read from it that are not yet cut into messages.
struct TcpConnRecord {
  // Who opened the stream: the two kinds have budgets of their own.
  enum class Origin { kAccepted, kOutgoing };
  static constexpr Connection::Clock::rep kNoDeadline = std::numeric_limits<Connection::Clock::rep>::max();

  TcpConnRecord(std::shared_ptr<Connection> stream, Data peer, Origin from)
      : connection(std::move(stream)), peerText(std::move(peer)), origin(from) {}

  const std::shared_ptr<Connection> connection;
  const Data peerText;  // the peer's address for an accepted stream, the destination for an outgoing one
  const Origin origin;
  std::mutex lock;      // guards buffer and framer
  std::string buffer;
  StreamFramer framer;  // where the framing of buffer stopped
  // By when an accepted stream must bring a whole message, in clock ticks; kNoDeadline while it
  // owes none. Set by the reader and at accept, read by the poll thread.
  std::atomic<Connection::Clock::rep> messageDeadline{kNoDeadline};
  std::atomic<std::size_t> buffered{0};  // the buffer's size, for the poll thread, which does not lock
  std::atomic<bool> queued{false};       // waiting on the readable queue
  // The local answer for requests written to an outgoing stream whose connect failed.
  const std::shared_ptr<ConnectFailure> connectFailure = std::make_shared<ConnectFailure>();
};

class NTcpConnInfo {
 public:
  using RecordPtr = std::shared_ptr<TcpConnRecord>;

  struct Budget {
    std::size_t accepted;    // streams peers opened
    std::size_t outgoing;    // streams of our own
    std::size_t perAddress;  // accepted streams from one address
  };
  enum class AddResult { kAdded, kNoRoom, kAddressFull };

  explicit NTcpConnInfo(Budget budget) : budget_(budget) {}

  // Adds nothing when the record's kind has no room left, or its address none.
  AddResult add(const RecordPtr& record);
  RecordPtr find(int socket) const;
  // Forgets the stream and its answer routes and closes it.
  void close(int socket);
  void closeAll();
  std::vector<RecordPtr> snapshot() const;
  std::size_t size() const;
  std::size_t bufferedBytes() const;

  // Remembers the stream a request came on, for as long as the request's transaction (its
  // container) lives and the stream is open. True when it is the only route.
  bool setStatusMsgConn(SipMsg& request, const RecordPtr& record, const SipMsgContainerPtr& transaction);
  // The key of a message's transaction, as the routes are found by.
  static std::string keyOf(SipMsg& msg);
  // The open stream the request of a response's transaction (by key) came on, or null.
  std::shared_ptr<Connection> statusMsgConnection(const std::string& key);
  void deleteEntry(const std::string& key);
  // Drops routes whose transaction has been collected or whose stream has closed.
  void dropCollected();
  std::size_t idMapSize() const;

 private:
  struct Route {
    std::weak_ptr<SipMsgContainer> transaction;
    std::weak_ptr<TcpConnRecord> record;
  };
  void dropCollectedLocked();
  // With lock_ held: counts the record in or out of its budget.
  void count(const TcpConnRecord& record, bool in);

  const Budget budget_;
  mutable std::mutex lock_;                         // guards sockets_ and the counts
  std::map<int, RecordPtr> sockets_;
  std::size_t accepted_ = 0;
  std::size_t outgoing_ = 0;
  std::unordered_map<std::uint32_t, std::size_t> acceptedFrom_;  // by peer address
  mutable std::mutex idMapLock_;                    // guards idMap_ and sweepAt_
  std::unordered_map<std::string, Route> idMap_;
  std::size_t sweepAt_ = 64;                        // the size at which an insert sweeps first
};

}  // namespace vx
