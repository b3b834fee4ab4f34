/*
 * Keeps the TCP transport's table of open streams by socket, with counts of accepted and outgoing
 * streams and of accepted streams per peer address, checked against a fixed budget on each add.
 * Beside it, it keeps answer routes keyed by a request's transaction key, each holding weak
 * references to the transaction's container and to the stream record, so a response can go back on
 * the stream its request came on. Closing a stream uncounts it and drops its routes under both
 * locks, table lock first, then closes the connection after both are released. Routes whose
 * transaction or stream is gone are pruned on a periodic call, and also when the map reaches a
 * threshold that grows with it.
 */
#include "transport/tcp/NTcpConnInfo.hpp"

#include <algorithm>

#include "runtime/log/Log.hpp"
#include "transport/tcp/TcpLimits.hpp"
#include "transport/transaction/TransactionKey.hpp"

namespace vx {

namespace {
// The smallest threshold at which an insert sweeps the routes; it keeps a small map from being
// swept on nearly every insert.
constexpr std::size_t kMinSweepSize = 64;
}  // namespace

// Budgets are checked before the insert. The per-address limit is only tested when the address
// already has an entry, so the first accepted stream from an address always passes that test.
NTcpConnInfo::AddResult NTcpConnInfo::add(const RecordPtr& record) {
  std::lock_guard guard(lock_);
  if (record->origin == TcpConnRecord::Origin::kOutgoing) {
    if (outgoing_ >= budget_.outgoing) return AddResult::kNoRoom;
  } else {
    if (accepted_ >= budget_.accepted) return AddResult::kNoRoom;
    auto from = acceptedFrom_.find(record->connection->getPeerAddress());
    if (from != acceptedFrom_.end() && from->second >= budget_.perAddress) return AddResult::kAddressFull;
  }
  sockets_[record->connection->getSocket()] = record;
  count(*record, true);
  return AddResult::kAdded;
}

// Example: two accepted streams from one address give it a count of 2; closing both brings it to 0
// and erases the entry. The map therefore holds only addresses with counted streams, which is what
// the lookup in add relies on.
void NTcpConnInfo::count(const TcpConnRecord& record, bool in) {
  if (record.origin == TcpConnRecord::Origin::kOutgoing) {
    in ? ++outgoing_ : --outgoing_;
    return;
  }
  in ? ++accepted_ : --accepted_;
  const std::uint32_t address = record.connection->getPeerAddress();
  // On the way in, operator[] creates the entry at 0 before it is raised to 1.
  std::size_t& fromAddress = acceptedFrom_[address];
  in ? ++fromAddress : --fromAddress;
  if (fromAddress == 0) acceptedFrom_.erase(address);
}

// The shared pointer it returns keeps the record alive for the caller even if another thread
// closes the socket meanwhile.
NTcpConnInfo::RecordPtr NTcpConnInfo::find(int socket) const {
  std::lock_guard guard(lock_);
  auto found = sockets_.find(socket);
  return found == sockets_.end() ? nullptr : found->second;
}

// An unknown socket returns without effect, so a second close of the same socket does nothing.
void NTcpConnInfo::close(int socket) {
  RecordPtr record;
  {
    std::lock_guard guard(lock_);
    auto found = sockets_.find(socket);
    if (found == sockets_.end()) return;
    // The record is moved out so the connection can be closed after both locks are released.
    record = std::move(found->second);
    sockets_.erase(found);
    count(*record, false);
    std::lock_guard routes(idMapLock_);
    // Each pass also drops routes whose record is already gone, besides those that point at this
    // record.
    std::erase_if(idMap_, [&](const auto& entry) {
      RecordPtr target = entry.second.record.lock();
      return !target || target == record;
    });
  }
  record->connection->close();
}

// The swap empties the table under the lock, so the counts and per-address entries are reset to
// match; the streams are closed outside it.
void NTcpConnInfo::closeAll() {
  std::map<int, RecordPtr> all;
  {
    std::lock_guard guard(lock_);
    all.swap(sockets_);
    accepted_ = outgoing_ = 0;
    acceptedFrom_.clear();
    std::lock_guard routes(idMapLock_);
    idMap_.clear();
  }
  for (auto& [socket, record] : all) record->connection->close();
}

// Copies of the shared pointers, so the caller can walk them without the lock while the records
// stay alive.
std::vector<NTcpConnInfo::RecordPtr> NTcpConnInfo::snapshot() const {
  std::lock_guard guard(lock_);
  std::vector<RecordPtr> records;
  records.reserve(sockets_.size());
  for (const auto& [socket, record] : sockets_) records.push_back(record);
  return records;
}

std::size_t NTcpConnInfo::size() const {
  std::lock_guard guard(lock_);
  return sockets_.size();
}

std::size_t NTcpConnInfo::bufferedBytes() const {
  std::lock_guard guard(lock_);
  std::size_t total = 0;
  // Each record's size is an atomic read made without its lock, so the total may be a moment
  // stale.
  for (const auto& [socket, record] : sockets_) total += record->buffered.load();
  return total;
}

// The three parts of the transaction key are joined with newlines; statusMsgConnection turns them
// into spaces for its log line.
std::string NTcpConnInfo::keyOf(SipMsg& msg) {
  TransactionKey key(msg);
  std::string text = key.first.str();
  text += '\n';
  text += key.second.str();
  text += '\n';
  text += key.third.str();
  return text;
}

bool NTcpConnInfo::setStatusMsgConn(SipMsg& request, const RecordPtr& record, const SipMsgContainerPtr& transaction) {
  if (!record) {
    Log(tcp::kSipLogChannel, LOG_WARNING, "could not find valid tcp connection for message");
    return false;
  }
  std::string key = keyOf(request);
  std::lock_guard guard(idMapLock_);
  // Routes of collected transactions go before the map may grow further.
  if (idMap_.size() >= sweepAt_) {
    dropCollectedLocked();
    // Example: a sweep at 64 that leaves 40 routes sets the next one at max(64, 80) = 80; one that
    // leaves 10 sets it back to 64.
    sweepAt_ = std::max(kMinSweepSize, idMap_.size() * 2);
  }
  Route& route = idMap_[key];
  // A repeat of a live transaction keeps it, and answers go on the stream the repeat came on.
  if (route.transaction.expired()) route.transaction = transaction;
  route.record = record;
  Log(tcp::kSipLogChannel, LOG_TRACE, "NTcpConnInfo::setStatusMsgConn, idMapSize:%d", static_cast<int>(idMap_.size()));
  // True only when this insert leaves exactly one route; deliver uses that to wake the send
  // thread, which sleeps while no route exists.
  return idMap_.size() == 1;
}

std::shared_ptr<Connection> NTcpConnInfo::statusMsgConnection(const std::string& key) {
  std::lock_guard guard(idMapLock_);
  Log(tcp::kSipLogChannel, LOG_TRACE, "NTcpConnInfo - IDMap size:%d", static_cast<int>(idMap_.size()));
  auto found = idMap_.find(key);
  // Null when there is no route, the record has been released, or (below) its connection is no
  // longer live.
  RecordPtr record = found == idMap_.end() ? nullptr : found->second.record.lock();
  if (!record || !record->connection->isLive()) {
    std::string printable = key;
    std::replace(printable.begin(), printable.end(), '\n', ' ');
    Log(tcp::kSipLogChannel, LOG_WARNING, "Could not find TCP connection for status msg (%s) reply", printable.c_str());
    return nullptr;
  }
  return record->connection;
}

void NTcpConnInfo::deleteEntry(const std::string& key) {
  std::lock_guard guard(idMapLock_);
  Log(tcp::kSipLogChannel, LOG_TRACE, "Deleting IdMap entry, size:%d", static_cast<int>(idMap_.size()));
  idMap_.erase(key);
}

void NTcpConnInfo::dropCollected() {
  std::lock_guard guard(idMapLock_);
  dropCollectedLocked();
}

// Needs idMapLock_ held by the caller, as setStatusMsgConn and dropCollected both do.
void NTcpConnInfo::dropCollectedLocked() {
  std::erase_if(idMap_, [](const auto& entry) {
    const Route& route = entry.second;
    if (route.transaction.expired()) return true;
    RecordPtr record = route.record.lock();
    return !record || !record->connection->isLive();
  });
}

std::size_t NTcpConnInfo::idMapSize() const {
  std::lock_guard guard(idMapLock_);
  return idMap_.size();
}

}  // namespace vx
