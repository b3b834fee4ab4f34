#include "transport/dns/DnsMapping.hpp"

#include <utility>

#include "runtime/log/Log.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipVia.hpp"
#include "transport/dns/DnsLimits.hpp"
#include "transport/dns/DnsResolver.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

DnsMapping& DnsMapping::instance() {
  static DnsMapping mapping;
  return mapping;
}

DnsMapping::DnsMapping(DnsClock clock) : clock_(std::move(clock)) {}

std::optional<DnsMapping::Key> DnsMapping::keyOf(SipMsg& msg) {
  // Reading a missing header would add an empty one to the message.
  if (msg.count<SipCSeq>() == 0 || msg.count<SipVia>() == 0) return std::nullopt;
  return Key(msg.get<SipCSeq>()->getCSeq().str(), msg.get<SipVia>(0)->getBranch().str());
}

void DnsMapping::dropExpired(std::int64_t now) {
  std::erase_if(entries_, [&](const auto& item) { return now - item.second.lastUse >= dns::kMappingLifetimeSeconds; });
}

void DnsMapping::store(SipMsg& request, const Data& host, std::uint16_t port, bool chosenForName) {
  if (request.getType() == SIP_ACK) return;
  std::optional<Key> key = keyOf(request);
  if (!key) return;
  Entry entry{request.duplicate(), host, port, chosenForName};
  std::lock_guard<std::mutex> guard(lock_);
  std::int64_t now = clock_();
  dropExpired(now);
  entries_.insert_or_assign(*key, Stored{std::move(entry), now});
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
  // The caller gets its own copy: reading a message's headers parses them in place.
  Entry entry = found->second.entry;
  entry.request = entry.request->duplicate();
  return entry;
}

void DnsMapping::remove(SipMsg& msg) {
  std::optional<Key> key = keyOf(msg);
  if (!key) return;
  std::lock_guard<std::mutex> guard(lock_);
  entries_.erase(*key);
}

std::size_t DnsMapping::size() {
  std::lock_guard<std::mutex> guard(lock_);
  dropExpired(clock_());
  return entries_.size();
}

void DnsMapping::route(SipMsg& request, Data& host, std::uint16_t& port, DnsResolver& resolver) {
  SipMethodType type = request.getType();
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
  bool tcp = request.count<SipVia>() > 0 && Data::equalsNoCase(request.get<SipVia>(0)->getTransport().view(), "TCP");
  Data resultHost;
  std::uint16_t resultPort = 0;
  if (!resolver.resolveService("sip", tcp ? "tcp" : "udp", host, port, resultHost, resultPort)) {
    Log(dns::kLogChannel, LOG_WARNING, "Cannot resolve DNS name %s:%d.", host.text(), port);
    return;
  }
  Log(dns::kLogChannel, LOG_INFO, "Resolve DNS mapping %s:%d -> %s:%d.", host.text(), port, resultHost.text(),
      resultPort);
  host = resultHost;
  port = resultPort;
  store(request, host, port, named);
}

}  // namespace vx
