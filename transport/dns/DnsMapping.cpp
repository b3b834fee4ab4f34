/*
 * Keeps one table for the process that maps a request's CSeq number and top Via branch to the
 * server DNS chose for it, so that its ACK or CANCEL goes to the same server. Entries live in
 * `entries_`, and `byAge_` holds their keys with the least recently used first. `store` and
 * `lookup` put a key at the back of that list, and every access first trims expired keys from the
 * front under `lock_`. `route` is the entry point: an ACK or CANCEL reuses a stored server, and
 * any other request is resolved and then stored.
 */
#include "transport/dns/DnsMapping.hpp"

#include <utility>

#include "runtime/log/Log.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipVia.hpp"
#include "transport/dns/DnsLimits.hpp"
#include "transport/dns/DnsResolver.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

// A function-local static, built on first use with the default `steadySeconds` clock.
DnsMapping& DnsMapping::instance() {
  static DnsMapping mapping;
  return mapping;
}

DnsMapping::DnsMapping(DnsClock clock) : clock_(std::move(clock)) {}

std::optional<DnsMapping::Key> DnsMapping::keyOf(const SipMsg& msg) {
  Sptr<const SipCSeq> cseq = msg.find<SipCSeq>();
  Sptr<const SipVia> via = msg.find<SipVia>();
  if (!cseq || !via) return std::nullopt;
  // A response repeats both values, so it finds the entry of its request.
  return Key(cseq->getCSeq().str(), via->getBranch().str());
}

// Stops at the first key that is still live, which is enough because `byAge_` is ordered by
// `lastUse`. With a last use of 100, the key stays at now 163 (63 < 64) and is dropped at now 164.
void DnsMapping::dropExpired(std::int64_t now) {
  while (!byAge_.empty()) {
    auto oldest = entries_.find(byAge_.front());
    if (now - oldest->second.lastUse < dns::kMappingLifetimeSeconds) return;
    erase(oldest);
  }
}

void DnsMapping::erase(std::map<Key, Stored>::iterator at) {
  byAge_.erase(at->second.age);
  entries_.erase(at);
}

void DnsMapping::store(SipMsg& request, const Data& host, std::uint16_t port, bool chosenForName) {
  if (request.getType() == SIP_ACK) return;
  std::optional<Key> key = keyOf(request);
  if (!key) return;
  Entry entry{request.duplicate(), host, port, chosenForName};
  std::lock_guard<std::mutex> guard(lock_);
  std::int64_t now = clock_();
  dropExpired(now);
  // Storing the same key again replaces the old entry and its slot in the age list, so each key
  // appears in `byAge_` once.
  if (auto old = entries_.find(*key); old != entries_.end()) erase(old);
  auto age = byAge_.insert(byAge_.end(), *key);
  entries_.emplace(*key, Stored{std::move(entry), now, age});
}

std::optional<DnsMapping::Entry> DnsMapping::lookup(SipMsg& msg) {
  std::optional<Key> key = keyOf(msg);
  if (!key) return std::nullopt;
  std::lock_guard<std::mutex> guard(lock_);
  std::int64_t now = clock_();
  dropExpired(now);
  auto found = entries_.find(*key);
  if (found == entries_.end()) return std::nullopt;
  found->second.lastUse = now;
  // `splice` moves the node to the back, marking it most recently used, and the `age` iterator
  // stays valid.
  byAge_.splice(byAge_.end(), byAge_, found->second.age);
  return found->second.entry;
}

void DnsMapping::remove(SipMsg& msg) {
  std::optional<Key> key = keyOf(msg);
  if (!key) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (auto found = entries_.find(*key); found != entries_.end()) erase(found);
}

std::size_t DnsMapping::size() {
  std::lock_guard<std::mutex> guard(lock_);
  // Purges first so that expired entries are not counted.
  dropExpired(clock_());
  return entries_.size();
}

void DnsMapping::route(SipMsg& request, Data& host, std::uint16_t& port, DnsResolver& resolver) {
  SipMethodType type = request.getType();
  // An ACK or CANCEL shares the key of its INVITE. Only an ACK removes the entry after use,
  // because nothing answers it; a CANCEL leaves the entry in place.
  if (type == SIP_ACK || type == SIP_CANCEL) {
    if (std::optional<Entry> entry = lookup(request)) {
      Log(dns::kLogChannel, LOG_INFO, "Use DNS mapping %s:%d -> %s:%d.", host.text(), port, entry->host.text(),
          entry->port);
      host = entry->host;
      port = entry->port;
      if (type == SIP_ACK) remove(request);
      return;
    }
  }
  std::uint32_t numeric = 0;
  const bool named = !HostAddress::parseDotted(host.view(), numeric);
  // Uses the top Via transport, or UDP when there is no Via. "TLS" asks for sips/tcp, "TCP" for
  // sip/tcp, and anything else for sip/udp.
  const Data transport = request.count<SipVia>() > 0 ? request.get<SipVia>(0)->getTransport() : Data("UDP");
  const bool tls = Data::equalsNoCase(transport.view(), "TLS");
  const bool stream = tls || Data::equalsNoCase(transport.view(), "TCP");
  Data resultHost;
  std::uint16_t resultPort = 0;
  if (!resolver.resolveService(tls ? "sips" : "sip", stream ? "tcp" : "udp", host, port, resultHost, resultPort)) {
    Log(dns::kLogChannel, LOG_WARNING, "Cannot resolve DNS name %s:%d.", host.text(), port);
    // On failure, host and port are left as given and nothing is stored.
    return;
  }
  Log(dns::kLogChannel, LOG_INFO, "Resolve DNS mapping %s:%d -> %s:%d.", host.text(), port, resultHost.text(),
      resultPort);
  host = resultHost;
  port = resultPort;
  // `named` is false for a dotted host, so failover knows there is no other server to try.
  store(request, host, port, named);
}

}  // namespace vx
