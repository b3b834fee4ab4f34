/*
 * Runs a SIP transport over TCP on three threads. The poll thread watches a wake event, the
 * listener and every stream in the table; it accepts streams, finishes connects, flushes pending
 * output, reads raw bytes into each record's buffer, and closes streams that stall or run out of
 * time. The reader thread cuts those buffers into messages, decodes them, records answer routes
 * and contacts, and puts them on the received queue. The send thread writes responses on the
 * stream their request came on and requests on one stream per destination, opening it when needed,
 * and gives a local answer to a request that fails or goes unanswered. The threads share the
 * connection table, the destination map under its own lock and per-record atomics, and the wake
 * event makes the poll thread rebuild its poll set whenever another thread changes what it must
 * watch.
 */
#include "transport/tcp/SipTcpConnection.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "runtime/log/Log.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "sip/url/SipUrl.hpp"
#include "transport/tcp/StreamFraming.hpp"
#include "transport/tcp/VNetworkException.hpp"
#include "transport/tcp/TcpLimits.hpp"
#include "transport/transaction/LocalAnswer.hpp"
#include "transport/transaction/SipTransactionGC.hpp"
#include "transport/udp/RawMessageLog.hpp"

namespace vx {

namespace {

using namespace std::chrono;

// How long the UDP transport works on a request before its local 408: every gap of the doubling
// timer between its transmissions, and one more for the answer to the last.
SipTcpConnection::Clock::duration unansweredAfter(const transaction::RetransmitTimers& timers) {
  // Example: with a first interval of 500 ms, a cap of 4 s and seven transmissions, the gaps are
  // 500, 1000, 2000, 4000, 4000, 4000 and 4000 ms, for a total of 19.5 s.
  milliseconds interval{0};
  milliseconds total{0};
  for (int i = 0; i < transaction::kRequestTransmissions; ++i) {
    // The interval starts at zero, so the first step takes timers.first and each later step
    // doubles it up to the cap.
    interval = interval.count() == 0 ? timers.first : std::min(interval * 2, timers.cap);
    total += interval;
  }
  return total;
}

// A request other than ACK waits for an answer, and gets a local one when none can come.
bool expectsAnswer(SipMethodType type) { return type != SIP_STATUS && type != SIP_ACK; }

// A message that is not a StatusMsg gives 0.
int statusCodeOf(SipMsg& msg) {
  auto* status = dynamic_cast<StatusMsg*>(&msg);
  return status ? status->getStatusCode() : 0;
}

// An address that cannot be resolved gives 0.
std::uint32_t numericAddress(HostAddress address) { return address.resolve() ? address.getIpV4() : 0; }

void nameThread(std::thread& thread, const char* name) { pthread_setname_np(thread.native_handle(), name); }

// The tick count of a time point, which is the form messageDeadline stores atomically.
Connection::Clock::rep ticks(Connection::Clock::time_point when) { return when.time_since_epoch().count(); }

// A poll or queue wait that ends just after `when`, never before it; none to wait forever.
std::optional<milliseconds> waitUntil(SipTcpConnection::Clock::time_point when) {
  // max means no deadline, so poll blocks; min means input is already waiting, so poll returns at
  // once.
  if (when == SipTcpConnection::Clock::time_point::max()) return std::nullopt;
  if (when == SipTcpConnection::Clock::time_point::min()) return 0ms;
  // Example: a deadline 2.3 ms away gives ceil 3 ms plus 1 = 4 ms. A deadline already past gives 0
  // plus 1 = 1 ms, so the check after the wait always sees it as due.
  return std::max(ceil<milliseconds>(when - SipTcpConnection::Clock::now()), 0ms) + 1ms;
}

}  // namespace

// A nonblocking eventfd: signal adds one to its counter, and drain reads the counter back to zero,
// so many signals before a poll cause a single wake-up.
SipTcpConnection::WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SipTcpConnection::WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void SipTcpConnection::WakeEvent::signal() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

void SipTcpConnection::WakeEvent::drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t read = ::read(fd_, &count, sizeof count);
}

// Listens on the preferred port, with no stream security.
SipTcpConnection::SipTcpConnection(ReceivedQueue& received, const HostAddress& local, std::uint16_t preferredPort,
                                   std::size_t maxReceived, std::size_t maxReceivedBytes,
                                   transaction::RetransmitTimers timers, tcp::StreamTimeouts streamTimeouts)
    : SipTcpConnection(received, std::make_unique<Tcp_ServerSocket>(local, 0, preferredPort), HostAddress(), nullptr,
                       maxReceived, maxReceivedBytes, timers, streamTimeouts) {}

// Has no listener, so it only opens outgoing streams, using the given security.
SipTcpConnection::SipTcpConnection(ReceivedQueue& received, const HostAddress& local,
                                   std::shared_ptr<const StreamSecurity> security, std::size_t maxReceived,
                                   std::size_t maxReceivedBytes, transaction::RetransmitTimers timers,
                                   tcp::StreamTimeouts streamTimeouts)
    : SipTcpConnection(received, nullptr, local, std::move(security), maxReceived, maxReceivedBytes, timers,
                       streamTimeouts) {}

// The local address and port are kept only when security is set; they go into the options of every
// outgoing connect. The table budget comes from the fixed limits.
SipTcpConnection::SipTcpConnection(ReceivedQueue& received, std::unique_ptr<Tcp_ServerSocket> listener,
                                   const HostAddress& local, std::shared_ptr<const StreamSecurity> security,
                                   std::size_t maxReceived, std::size_t maxReceivedBytes,
                                   transaction::RetransmitTimers timers, tcp::StreamTimeouts streamTimeouts)
    : received_(received),
      maxReceived_(maxReceived),
      maxReceivedBytes_(maxReceivedBytes),
      requestTimeout_(unansweredAfter(timers)),
      streamTimeouts_(streamTimeouts),
      listener_(std::move(listener)),
      security_(std::move(security)),
      localAddress_(security_ ? numericAddress(local) : 0),
      localPort_(security_ ? local.getPort() : 0),
      table_({tcp::kMaxAcceptedConnections, tcp::kMaxOutgoingConnections, tcp::kMaxConnectionsPerAddress}) {
  // Thrown before any thread starts, so no thread ever polls a missing wake descriptor.
  if (wake_.fd() < 0) throw VNetworkException("eventfd", errno);
  pollThread_ = std::thread([this] { pollLoop(); });
  nameThread(pollThread_, tcp::kPollThreadName);
  readerThread_ = std::thread([this] { readerLoop(); });
  nameThread(readerThread_, tcp::kReaderThreadName);
  sendThread_ = std::thread([this] { sendLoop(); });
  nameThread(sendThread_, tcp::kSendThreadName);
}

// Shutting the queues releases the reader and send threads, and the signal ends the poll thread's
// wait. All three are joined before closeAll, so no thread touches the table while it is emptied.
SipTcpConnection::~SipTcpConnection() {
  stop_ = true;
  sendQueue_.shutdown();
  readable_.shutdown();
  wake_.signal();
  pollThread_.join();
  readerThread_.join();
  sendThread_.join();
  table_.closeAll();
}

// A null container is ignored. A container that no longer holds a message is still queued with
// hasMessage false, and sendOne logs it as a retransmission. A response's route key and status
// code are worked out here, on the caller's thread.
void SipTcpConnection::send(const SipMsgContainerPtr& container) {
  if (!container) return;
  Outgoing outgoing;
  outgoing.container = container;
  if (Sptr<SipMsg> msg = container->getMsg()) {
    container->encodeTextIfEmpty();
    outgoing.hasMessage = true;
    if (msg->getType() == SIP_STATUS) {
      outgoing.routeKey = NTcpConnInfo::keyOf(*msg);
      outgoing.statusCode = statusCodeOf(*msg);
    }
  }
  sendQueue_.add(std::move(outgoing));
}

void SipTcpConnection::sendKeepAlive(HostAddress destination) {
  // An address that cannot be resolved is dropped. Keep-alives are keyed by the printable address,
  // the same key connectionFor stores streams under.
  if (!destination.isResolved() && !destination.resolve()) return;
  Outgoing outgoing;
  outgoing.keepAliveTo = destination.getPrintable().str();
  sendQueue_.add(std::move(outgoing));
}

SipTcpConnection::Stats SipTcpConnection::getStats() const {
  std::size_t destinations = 0;
  {
    std::lock_guard guard(destinationsLock_);
    destinations = destinations_.size();
  }
  return {table_.size(), table_.bufferedBytes(), table_.idMapSize(), destinations, dropped_.load()};
}

NTcpConnInfo::AddResult SipTcpConnection::addRecord(const RecordPtr& record) {
  NTcpConnInfo::AddResult result = table_.add(record);
  if (result == NTcpConnInfo::AddResult::kAdded) wake_.signal();  // the poll thread watches it from its next pass
  return result;
}

// ---- poll thread --------------------------------------------------------------------------------

void SipTcpConnection::pollLoop() {
  std::vector<pollfd> fds;
  std::vector<bool> heldInput;
  // Until this time the listener is left out of polling after accept ran out of resources.
  Clock::time_point acceptPausedUntil{};
  while (!stop_) {
    // The snapshot keeps every polled stream's descriptor open for the whole pass.
    std::vector<RecordPtr> records = table_.snapshot();
    const bool acceptPaused = Clock::now() < acceptPausedUntil;
    // While accept is paused, the loop wakes when the pause ends so the listener joins the poll
    // set again.
    Clock::time_point wakeAt = acceptPaused ? acceptPausedUntil : Clock::time_point::max();
    fds.clear();
    // Slot 0 is the wake event and slot 1 the listener (-1, which poll skips, while paused or
    // absent); stream i is at slot i + 2.
    fds.push_back({wake_.fd(), POLLIN, 0});
    fds.push_back({acceptPaused || !listener_ ? -1 : listener_->getSocket(), POLLIN, 0});
    heldInput.assign(records.size(), false);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const RecordPtr& record = records[i];
      // A full buffer waits for the reader to cut it (or to find it cannot be cut).
      const bool roomToRead = record->buffered.load() < tcp::kMaxMessageBytes;
      short events = roomToRead ? POLLIN : 0;
      if (record->connection->wantsWrite()) events |= POLLOUT;
      // A stream with nothing to watch keeps its slot as -1, so the slot indices stay aligned with
      // records.
      fds.push_back({events != 0 ? record->connection->getSocket() : -1, events, 0});
      // The wait ends no later than the earliest connect timeout, stall or close deadline of any
      // stream.
      wakeAt = std::min(wakeAt, nextCheck(*record));
      // What a cipher decrypted and holds is read at once: the socket will not report it.
      heldInput[i] = roomToRead && record->connection->hasBufferedInput();
      if (heldInput[i]) wakeAt = Clock::time_point::min();
    }
    std::optional<milliseconds> wait = waitUntil(wakeAt);
    int ready = ::poll(fds.data(), fds.size(), wait ? static_cast<int>(wait->count()) : -1);
    if (stop_) break;
    // An interrupted poll is retried quietly with a fresh snapshot; any other error is logged and
    // retried too.
    if (ready < 0) {
      if (errno != EINTR) Log(tcp::kLogChannel, LOG_ERROR, "select() failed, reason: %d", errno);
      continue;
    }
    if (fds[0].revents != 0) wake_.drain();
    if (fds[1].revents != 0) acceptPending(acceptPausedUntil);
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < records.size() && !stop_; ++i) {
      const RecordPtr& record = records[i];
      const short revents = fds[i + 2].revents;
      // pollConnect returns true only once the connect has finished; while it is pending or has
      // failed, the rest of the pass is skipped for that stream.
      if (record->connection->isConnecting() && !pollConnect(record, revents, now)) continue;
      if ((revents & POLLOUT) != 0 && !record->connection->flush()) {
        table_.close(record->connection->getSocket());
        continue;
      }
      if (record->connection->isStalled(now, tcp::kSendTimeout)) {
        Log(tcp::kLogChannel, LOG_ERROR, "Write on connection %d timed out: the peer does not read",
            record->connection->getSocket());
        record->connection->setResetOnClose();  // what the peer did not take is dropped, not kept
        table_.close(record->connection->getSocket());
        continue;
      }
      // A read that needed the socket to be writable can go on once POLLOUT is reported.
      const bool readMayGoOn = (revents & POLLOUT) != 0 && record->connection->readWantsWrite();
      if ((revents & ~POLLOUT) != 0 || heldInput[i] || readMayGoOn) readFrom(record);
      // The isLive check skips a stream that was already closed earlier in this pass.
      if (record->connection->isLive() && now >= closesAt(*record)) {
        Log(tcp::kLogChannel, LOG_INFO, "stream from %s sent no whole message in time or nothing for long, closing %d",
            record->peerText.text(), record->connection->getSocket());
        table_.close(record->connection->getSocket());
      }
    }
  }
}

// The earliest time this stream needs attention from the poll thread.
SipTcpConnection::Clock::time_point SipTcpConnection::nextCheck(const TcpConnRecord& record) const {
  const Connection& connection = *record.connection;
  return std::min({connection.connectTimesOutAt(), connection.stallsAt(tcp::kSendTimeout), closesAt(record)});
}

SipTcpConnection::Clock::time_point SipTcpConnection::closesAt(const TcpConnRecord& record) const {
  // Our own streams stay as long as the peer keeps them.
  if (record.origin != TcpConnRecord::Origin::kAccepted) return Clock::time_point::max();
  // Example: last activity at 10 s with a 30 s idle timeout gives 40 s; with a message deadline at
  // 15 s the stream closes at 15 s.
  const Clock::time_point idle = record.connection->lastActivity() + streamTimeouts_.idle;
  const Clock::rep message = record.messageDeadline.load();
  // Bytes read but not yet cut may finish the message: the reader judges them first.
  if (message == TcpConnRecord::kNoDeadline || record.queued.load()) return idle;
  return std::min(idle, Clock::time_point(Clock::duration(message)));
}

// Returns true only when the connect finished without error, so the caller goes on to write and
// read on it.
bool SipTcpConnection::pollConnect(const RecordPtr& record, short revents, Clock::time_point now) {
  Connection& connection = *record->connection;
  int failure = 0;
  if (revents != 0) {
    int error = connection.finishConnect();
    if (error == 0) return true;
    if (error == Connection::kStillConnecting) return false;
    Log(tcp::kSipLogChannel, LOG_TRACE, "Failed to connect to server %s, reason %d", record->peerText.text(), error);
    // A refused or broken connect gets a 503 and a timed-out one a 408, and pending requests on
    // the stream get that status.
    failure = tcp::kStatusServiceUnavailable;
  } else if (connection.connectTimedOut(now)) {
    Log(tcp::kSipLogChannel, LOG_TRACE, "Failed to connect to server %s, reason %d", record->peerText.text(), ETIMEDOUT);
    failure = tcp::kStatusRequestTimeout;
  } else {
    return false;  // still connecting
  }
  // The requests written to it are answered by the send thread, which owns them.
  record->connectFailure->set(failure, connection.failureText());
  connection.setResetOnClose();
  table_.close(connection.getSocket());
  // An empty item wakes the send thread, whose answerExpired then answers the requests on this
  // stream with the stored failure.
  sendQueue_.add(Outgoing{});
  return false;
}

// At most kMaxAcceptsPerPass streams are accepted per pass, so a busy listener does not hold up
// the streams already open.
void SipTcpConnection::acceptPending(Clock::time_point& acceptPausedUntil) {
  for (std::size_t i = 0; i < tcp::kMaxAcceptsPerPass; ++i) {
    int error = 0;
    std::shared_ptr<Connection> connection = listener_->accept(error);
    if (!connection) {
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        // Out of descriptors: rest a little instead of spinning on a listener that stays ready.
        Log(tcp::kLogChannel, LOG_ERROR, "accept failed, reason:%d; accepting rests", error);
        acceptPausedUntil = Clock::now() + tcp::kAcceptPause;
      }
      // An empty backlog or a fresh pause ends the pass; other errors move on to the next accept.
      if (error == EAGAIN || error == EWOULDBLOCK || acceptPausedUntil > Clock::now()) return;
      continue;
    }
    auto record = std::make_shared<TcpConnRecord>(connection, connection->getPeerIp(), TcpConnRecord::Origin::kAccepted);
    // The deadline starts at accept, so a peer that connects and never sends a whole message is
    // closed in time.
    record->messageDeadline = ticks(Clock::now() + streamTimeouts_.unfinishedMessage);
    // Added to the table directly, without a wake: this is the poll thread itself, and its next
    // snapshot picks the stream up.
    switch (table_.add(record)) {
      case NTcpConnInfo::AddResult::kAdded:
        continue;
      case NTcpConnInfo::AddResult::kNoRoom:
        Log(tcp::kLogChannel, LOG_WARNING, "connection limit of %d reached, refusing %s",
            static_cast<int>(tcp::kMaxAcceptedConnections), connection->getPeerDescription().text());
        break;
      case NTcpConnInfo::AddResult::kAddressFull:
        Log(tcp::kLogChannel, LOG_WARNING, "%d streams from one address already, refusing %s",
            static_cast<int>(tcp::kMaxConnectionsPerAddress), connection->getPeerDescription().text());
        break;
    }
    // A refused stream is reset rather than closed normally.
    connection->setResetOnClose();
    connection->close();
  }
}

// Reads at most one chunk per call; the poll loop calls again on its next pass while input
// remains.
void SipTcpConnection::readFrom(const RecordPtr& record) {
  if (record->buffered.load() >= tcp::kMaxMessageBytes) return;  // the reader decides first
  char chunk[tcp::kReadChunkBytes];
  ssize_t count = record->connection->read(chunk, sizeof chunk);
  if (count == Connection::kNothingToRead) return;
  // Zero (end of stream) or an error closes the stream.
  if (count <= 0) {
    table_.close(record->connection->getSocket());
    return;
  }
  {
    std::lock_guard guard(record->lock);
    record->buffer.append(chunk, static_cast<std::size_t>(count));
    record->buffered = record->buffer.size();
  }
  // The record goes on the reader's queue only once until the reader clears the flag; reads made
  // meanwhile just append to the buffer.
  if (!record->queued.exchange(true)) readable_.add(record);
}

// ---- reader thread ------------------------------------------------------------------------------

void SipTcpConnection::readerLoop() {
  // getNext gives nothing once the queue is shut down, which ends the thread.
  while (std::optional<RecordPtr> next = readable_.getNext()) {
    if (stop_) break;
    (*next)->queued = false;
    cutMessages(*next);
  }
}

// Messages are copied out under the record lock and delivered after it is released, so decoding
// and queuing never hold up the poll thread's appends.
void SipTcpConnection::cutMessages(const RecordPtr& record) {
  std::vector<std::string> messages;
  bool invalid = false;
  bool wasFull = false;
  {
    std::lock_guard guard(record->lock);
    std::string& buffer = record->buffer;
    wasFull = buffer.size() >= tcp::kMaxMessageBytes;
    std::size_t start = 0;
    for (bool more = true; more;) {
      // The framer keeps its state between calls, so a message split across reads is resumed where
      // it stopped.
      StreamFrame frame = record->framer.next(std::string_view(buffer).substr(start));
      switch (frame.status) {
        case StreamFrame::Status::kComplete:
          messages.emplace_back(buffer, start, frame.length);
          start += frame.length;
          break;
        case StreamFrame::Status::kKeepAlive:
          start += frame.length;
          break;
        case StreamFrame::Status::kIncomplete:
          more = false;
          break;
        case StreamFrame::Status::kInvalid:
          invalid = true;
          more = false;
          break;
      }
    }
    // The whole buffer and its memory are released; messages cut before the invalid frame are
    // still delivered below, after the stream is closed.
    if (invalid) {
      buffer.clear();
      buffer.shrink_to_fit();
    } else {
      buffer.erase(0, start);
      noteUnfinished(*record, start > 0);
    }
    record->buffered = buffer.size();
  }
  if (invalid) {
    Log(tcp::kLogChannel, LOG_WARNING, "stream from %s cannot be framed, closing connection %d",
        record->peerText.text(), record->connection->getSocket());
    table_.close(record->connection->getSocket());
  } else if (wasFull) {
    // The poll thread stopped reading this stream while its buffer was full, and now resumes.
    wake_.signal();  // the poll thread reads this stream again
  }
  for (std::string& text : messages) deliver(std::move(text), record);
}

// Only accepted streams carry a message deadline. An empty buffer owes nothing, so the deadline is
// cleared.
void SipTcpConnection::noteUnfinished(TcpConnRecord& record, bool cut) {
  if (record.origin != TcpConnRecord::Origin::kAccepted) return;
  if (record.buffer.empty()) {
    record.messageDeadline = TcpConnRecord::kNoDeadline;
    return;
  }
  // What is left after a cut is the start of a new message, with a deadline of its own.
  if (cut || record.messageDeadline.load() == TcpConnRecord::kNoDeadline) {
    record.messageDeadline = ticks(Clock::now() + streamTimeouts_.unfinishedMessage);
  }
  // The poll thread set the deadline aside while these bytes waited for the reader: it looks again.
  wake_.signal();
}

// A message counts its size times kQueuedCopies against the byte limit. Both limits are checked
// before decoding, so a full queue sheds the message without parsing it.
void SipTcpConnection::deliver(std::string text, const RecordPtr& record) {
  const std::size_t cost = text.size() * tcp::kQueuedCopies;
  if (received_.size() >= maxReceived_ || received_.bytes() + cost > maxReceivedBytes_) {
    dropFull(record);
    return;
  }
  Data data(text);
  logRawText(tcp::kRawLogChannel, data.view());
  Sptr<SipMsg> msg = SipMsg::decode(data);
  // A message that does not decode is dropped without an answer.
  if (!msg) return;
  const Connection& connection = *record->connection;
  msg->setReceivedFrom(connection.getPeerIp(), Data(static_cast<int>(connection.getPeerPort())));
  auto container = std::make_shared<SipMsgContainer>(msg);
  container->setText(data);
  const SipMethodType type = msg->getType();
  // The send thread sleeps while it holds no route; the first one is due for sweeps.
  if (type != SIP_STATUS && type != SIP_ACK && table_.setStatusMsgConn(*msg, record, container)) {
    sendQueue_.add(Outgoing{});
  }
  if (type == SIP_REGISTER || type == SIP_INVITE) {
    Log(tcp::kSipLogChannel, LOG_INFO, "Received from %s", connection.getPeerDescription().text());
    // Only REGISTER and INVITE bind their Contact address to the stream they came on.
    rememberContact(*msg, record);
  }
  // Checked again as it goes in: local answers may have filled the queue meanwhile.
  if (!received_.addWithin(std::move(container), cost, maxReceived_, maxReceivedBytes_)) dropFull(record);
}

// Only counts and logs the drop; the stream stays open.
void SipTcpConnection::dropFull(const RecordPtr& record) {
  // The user agent is not keeping up: shed new load rather than grow without limit.
  ++dropped_;
  Log(tcp::kLogChannel, LOG_ERROR, "received queue full, message from %s dropped", record->peerText.text());
}

// Uses the last Contact header. Its port is taken as the default SIP port when missing or outside
// 1 to 65535, so a contact with host h and no port is stored as "h:<default port>".
void SipTcpConnection::rememberContact(SipMsg& msg, const RecordPtr& record) {
  int contacts = msg.count<SipContact>();
  if (contacts == 0) return;
  auto url = Sptr<SipUrl>::cast(msg.get<SipContact>(contacts - 1)->getUrl());
  if (!url || url->getHost().empty()) return;
  int port = url->getPort().empty() ? 0 : atoi(url->getPort().text());
  if (port <= 0 || port > 0xFFFF) port = tcp::kDefaultSipPort;
  std::string key = url->getHost().str() + ":" + std::to_string(port);
  Log(tcp::kSipLogChannel, LOG_INFO, "fd %d for address %s", record->connection->getSocket(), key.c_str());
  std::lock_guard guard(destinationsLock_);
  auto found = destinations_.find(key);
  // An entry whose stream is still alive is kept; one whose record is gone is replaced.
  if (found != destinations_.end() && !found->second.expired()) {
    Log(tcp::kSipLogChannel, LOG_INFO, "%s is already saved in myDestinationMap", key.c_str());
    return;
  }
  // A full map is first swept of entries whose stream is gone; if it is still full, the contact is
  // not remembered.
  if (found == destinations_.end() && destinations_.size() >= tcp::kMaxDestinations) {
    std::erase_if(destinations_, [](const auto& entry) { return entry.second.expired(); });
    if (destinations_.size() >= tcp::kMaxDestinations) return;
  }
  destinations_[key] = record;
}

// ---- send thread --------------------------------------------------------------------------------

void SipTcpConnection::sendLoop() {
  Clock::time_point nextSweep = Clock::now() + tcp::kSweepInterval;
  while (!stop_) {
    // Sleeps until a request is due for its local answer, or routes are due for a sweep.
    Clock::time_point wakeAt = table_.idMapSize() > 0 ? nextSweep : Clock::time_point::max();
    for (const Pending& pending : pending_) wakeAt = std::min(wakeAt, pending.deadline);
    std::optional<milliseconds> wait = waitUntil(wakeAt);
    // With no deadline it waits without limit for the next item.
    std::optional<Outgoing> next = wait ? sendQueue_.getNext(*wait) : sendQueue_.getNext();
    if (stop_) break;
    if (next && next->container) sendOne(*next);
    if (next && !next->keepAliveTo.empty()) keepAlive(next->keepAliveTo);
    // Runs on every pass, whether the wake came from an item, a deadline or an empty item sent as
    // a signal.
    answerExpired();
    // Sweeps routes at most once per kSweepInterval, timed from the end of the last sweep.
    if (Clock::now() >= nextSweep) {
      table_.dropCollected();
      nextSweep = Clock::now() + tcp::kSweepInterval;
    }
  }
}

void SipTcpConnection::sendOne(const Outgoing& outgoing) {
  const SipMsgContainerPtr& container = outgoing.container;
  if (!outgoing.hasMessage) {
    // Only the text of a message sent before is kept: a stream carries each message once.
    Data text = container->getText();
    Log(tcp::kSipLogChannel, LOG_INFO, "retransmission of the message :%.*s being ignored",
        static_cast<int>(std::min<std::size_t>(text.length(), tcp::kLogCopyBytes)), text.text());
  } else if (container->getType() == SIP_STATUS) {
    sendResponse(outgoing);
  } else {
    sendRequest(container);
  }
  // Every container taken from the queue is handed to collection, including ignored
  // retransmissions and failed sends.
  finish(container);
}

void SipTcpConnection::sendResponse(const Outgoing& outgoing) {
  std::shared_ptr<Connection> connection = table_.statusMsgConnection(outgoing.routeKey);
  // With no live route, the response is dropped.
  if (!connection) return;
  Data text = outgoing.container->getText();
  logRawText(tcp::kRawLogChannel, text.view());
  if (!write(*connection, text)) return;
  // A final response (over 199) ends the route; provisional ones keep it for the responses that
  // follow. A failed write has already closed the stream and dropped its routes.
  if (outgoing.statusCode > 199) table_.deleteEntry(outgoing.routeKey);
}

void SipTcpConnection::sendRequest(const SipMsgContainerPtr& container) {
  const SipMethodType type = container->getType();
  HostAddress destination = container->getDestination();
  int failureStatus = 0;
  std::string failureReason;
  RecordPtr record;
  // An unresolved destination or port 0 gets a local 404 without any connect.
  if (!destination.isResolved() || destination.getPort() == 0) {
    failureStatus = tcp::kStatusNotFound;  // as the UDP transport answers a destination it cannot reach
  } else {
    record = connectionFor(destination, failureStatus, failureReason);
  }
  if (record) {
    Data text = container->getText();
    logRawText(tcp::kRawLogChannel, text.view());
    if (!write(*record->connection, text)) {
      Log(tcp::kSipLogChannel, LOG_ERROR, "prepareEvent raise exception");
      // The poll thread may have failed the connect or handshake first: its reason is the one.
      const int failure = record->connectFailure->load();
      failureStatus = failure != 0 ? failure : tcp::kStatusServiceUnavailable;
      if (failure != 0) failureReason = record->connectFailure->reason;
    }
  }
  if (failureStatus != 0) {
    // ACK and responses never get a local answer.
    if (expectsAnswer(type)) answerLocally(*container, failureStatus, failureReason, received_);
    return;
  }
  // The request keeps the record's shared failure, so a connect failure found after the record has
  // been closed still reaches it.
  if (expectsAnswer(type)) pending_.push_back({container, Clock::now() + requestTimeout_, record->connectFailure});
}

void SipTcpConnection::keepAlive(const std::string& destination) {
  RecordPtr record;
  {
    std::lock_guard guard(destinationsLock_);
    auto found = destinations_.find(destination);
    if (found != destinations_.end()) record = found->second.lock();
  }
  // Only outgoing streams that are still live get a ping; a contact stored with an accepted stream
  // is skipped.
  if (!record || record->origin != TcpConnRecord::Origin::kOutgoing || !record->connection->isLive()) return;
  write(*record->connection, Data(tcp::kKeepAlivePing));
}

bool SipTcpConnection::write(Connection& connection, const Data& text) {
  // Fails when the stream cannot take the text within kMaxPendingOutputBytes of unsent output.
  if (!connection.send(text.view(), tcp::kMaxPendingOutputBytes)) {
    // Part of a message may be on the stream: nothing after it could be framed. What the peer
    // did not take is dropped with the stream, not kept for it.
    connection.setResetOnClose();
    table_.close(connection.getSocket());
    return false;
  }
  if (connection.wantsWrite()) wake_.signal();  // the poll thread writes the rest
  return true;
}

// A live stream stored for the destination is reused. A dead one is erased and replaced by a new
// connect.
SipTcpConnection::RecordPtr SipTcpConnection::connectionFor(HostAddress destination, int& failureStatus,
                                                            std::string& failureReason) {
  const std::string key = destination.getPrintable().str();
  {
    std::lock_guard guard(destinationsLock_);
    auto found = destinations_.find(key);
    if (found != destinations_.end()) {
      Log(tcp::kSipLogChannel, LOG_INFO, "Found existing connection for %s", key.c_str());
      RecordPtr record = found->second.lock();
      if (record && record->connection->isLive()) return record;
      Log(tcp::kSipLogChannel, LOG_ERROR, "Stale connection from (%s), re-connecting..", key.c_str());
      destinations_.erase(found);
    }
  }
  Log(tcp::kSipLogChannel, LOG_INFO, "Creating persistent connection for %s", key.c_str());
  int error = 0;
  const Tcp_ClientSocket::Options options{security_.get(), localAddress_, localPort_};
  std::shared_ptr<Connection> connection =
      Tcp_ClientSocket::connect(destination, Clock::now() + tcp::kConnectTimeout, error, options, &failureReason);
  if (!connection) {
    Log(tcp::kSipLogChannel, LOG_INFO, "connect raise exception");
    failureStatus = tcp::kStatusServiceUnavailable;
    return nullptr;
  }
  auto record = std::make_shared<TcpConnRecord>(connection, Data(key), TcpConnRecord::Origin::kOutgoing);
  // Added through addRecord, so the poll thread wakes to watch the new stream.
  if (addRecord(record) != NTcpConnInfo::AddResult::kAdded) {
    Log(tcp::kLogChannel, LOG_WARNING, "connection limit of %d reached, not connecting to %s",
        static_cast<int>(tcp::kMaxOutgoingConnections), key.c_str());
    connection->close();
    failureStatus = tcp::kStatusServiceUnavailable;
    return nullptr;
  }
  Log(tcp::kSipLogChannel, LOG_INFO, "Adding persistent connection %d", connection->getSocket());
  std::lock_guard guard(destinationsLock_);
  if (destinations_.size() >= tcp::kMaxDestinations) {
    std::erase_if(destinations_, [](const auto& entry) { return entry.second.expired(); });
  }
  // When the map stays full, the stream is used for this request but not stored, so the next
  // request to the same key connects again.
  if (destinations_.size() < tcp::kMaxDestinations) destinations_[key] = record;
  return record;
}

// In order: a request whose retransmission has stopped has been answered and is dropped; a stream
// failure answers it with the stored status; otherwise it waits for its deadline and then gets a
// 408.
void SipTcpConnection::answerExpired() {
  const Clock::time_point now = Clock::now();
  std::erase_if(pending_, [&](const Pending& pending) {
    if (pending.container->isRetransmissionStopped()) return true;  // answered
    if (int failure = pending.connectFailure->load()) {
      answerLocally(*pending.container, failure, pending.connectFailure->reason, received_);
      return true;
    }
    if (now < pending.deadline) return false;
    answerLocally(*pending.container, tcp::kStatusRequestTimeout, {}, received_);
    return true;
  });
}

void SipTcpConnection::finish(const SipMsgContainerPtr& container) {
  // As after the last transmission over UDP: an INVITE in a store is collected by the store
  // once its final response is in.
  if (!container->getOwner()) {
    // A container with no owner is collected at once, an owned non-INVITE after the long delay.
    SipTransactionGC::instance().collect(container, transaction::kImmediateDelay);
  } else if (container->getType() != SIP_INVITE) {
    SipTransactionGC::instance().collect(container, transaction::kLongDelay);
  }
}

}  // namespace vx
