/*
 * Resolves a SIP target to an IPv4 address and port. resolveService takes a dotted host as it is,
 * else (only without a port) the SRV records of "_scheme._transport.host" in the order
 * orderSrvRecords gives, else the host's own A records. Each candidate passes through
 * firstUpAddress, which skips addresses the shared DownServerList reports down. querySrv, and
 * lookupA once a server is set, go through query, which builds a fresh resolver state per call and
 * points it at the server chosen by setServer; without one, lookupA asks getaddrinfo. The server
 * setting is shared state under lock_, copied out once per query.
 */
#include "transport/dns/DnsResolver.hpp"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/log/Log.hpp"
#include "transport/dns/DnsLimits.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {
namespace {

// A resolver state for one query: read from the system's configuration, closed on exit.
class ResolverState {
 public:
  // ready_ records whether res_ninit succeeded, so the destructor closes only an initialised state
  // and query answers empty when it failed.
  ResolverState() { ready_ = ::res_ninit(&state_) == 0; }
  ~ResolverState() {
    if (ready_) ::res_nclose(&state_);
  }
  ResolverState(const ResolverState&) = delete;
  ResolverState& operator=(const ResolverState&) = delete;

  bool ready() const { return ready_; }
  res_state get() { return &state_; }

 private:
  struct __res_state state_ {};
  bool ready_ = false;
};

// Case-insensitive; 0 for any other scheme, which resolveService takes as no default port.
std::uint16_t defaultPortOf(const Data& scheme) {
  if (Data::equalsNoCase(scheme.view(), "sip")) return dns::kSipPort;
  if (Data::equalsNoCase(scheme.view(), "sips")) return dns::kSipsPort;
  return 0;
}

// The answer records of `type`, each handed to `take` with its data and length.
template <typename Take>
void forEachAnswer(const std::vector<unsigned char>& answer, ns_type type, Take take) {
  ns_msg message;
  // An empty answer (the query failed) or an unparsable one gives no calls; a record that fails to
  // parse ends the walk, after the earlier records were already handed over.
  if (answer.empty() || ::ns_initparse(answer.data(), static_cast<int>(answer.size()), &message) < 0) return;
  for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
    ns_rr record;
    if (::ns_parserr(&message, ns_s_an, i, &record) < 0) return;
    if (ns_rr_type(record) == type) take(message, ns_rr_rdata(record), ns_rr_rdlen(record));
  }
}

}  // namespace

DnsResolver& DnsResolver::instance() {
  static DnsResolver resolver;
  return resolver;
}

DnsResolver::DnsResolver(DownServerList& downServers) : downServers_(downServers) {}

void DnsResolver::setServer(const Data& address, std::uint16_t port) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  if (!HostAddress::parseDotted(address.view(), server.sin_addr.s_addr)) return;
  std::lock_guard<std::mutex> guard(lock_);
  server_ = server;
}

void DnsResolver::useSystemServers() {
  std::lock_guard<std::mutex> guard(lock_);
  server_.reset();
}

std::optional<sockaddr_in> DnsResolver::server() const {
  std::lock_guard<std::mutex> guard(lock_);
  return server_;
}

std::vector<unsigned char> DnsResolver::query(const Data& name, int type) const {
  ResolverState state;
  if (!state.ready()) return {};
  // Replaces only the first name server and sets the count to 1, so the resolver asks that server
  // alone.
  if (std::optional<sockaddr_in> chosen = server()) {
    state.get()->nsaddr_list[0] = *chosen;
    state.get()->nscount = 1;
  }
  std::vector<unsigned char> answer(dns::kMaxAnswerBytes);
  int length = ::res_nquery(state.get(), name.text(), ns_c_in, type, answer.data(), static_cast<int>(answer.size()));
  if (length <= 0) return {};
  // res_nquery can report the full answer's length even when it is longer than the buffer, so the
  // size is clamped to the bytes actually held.
  answer.resize(std::min(static_cast<std::size_t>(length), answer.size()));
  return answer;
}

std::vector<SrvRecord> DnsResolver::querySrv(const Data& name) {
  std::vector<SrvRecord> records;
  forEachAnswer(query(name, ns_t_srv), ns_t_srv, [&](const ns_msg& message, const unsigned char* data, std::size_t length) {
    // SRV data is priority, weight and port as 16-bit network-order values (6 bytes), then the
    // target name, which may be compressed against the whole message; that is why the name is
    // uncompressed against the message's base and end.
    if (length < dns::kMinSrvDataBytes) return;
    char target[NS_MAXDNAME];
    if (::ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) < 0) return;
    // A target of "." says the service is not offered there.
    if (target[0] == '\0' || std::strcmp(target, ".") == 0) return;
    SrvRecord record;
    record.priority = ::ns_get16(data);
    record.weight = ::ns_get16(data + 2);
    record.port = ::ns_get16(data + 4);
    record.target = Data(target);
    records.push_back(record);
  });
  return records;
}

std::vector<Data> DnsResolver::lookupA(const Data& host) {
  std::vector<Data> addresses;
  std::uint32_t numeric = 0;
  // A dotted host is returned as dotted text with no query at all.
  if (HostAddress::parseDotted(host.view(), numeric)) {
    addresses.push_back(HostAddress::toDotted(numeric));
  } else if (server()) {
    forEachAnswer(query(host, ns_t_a), ns_t_a, [&](const ns_msg&, const unsigned char* data, std::size_t length) {
      std::uint32_t address = 0;
      if (length != sizeof address) return;
      std::memcpy(&address, data, sizeof address);
      addresses.push_back(HostAddress::toDotted(address));
    });
  } else {
    // Duplicate addresses from getaddrinfo are dropped, and the first occurrence keeps its place.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.text(), nullptr, &hints, &found) == 0) {
      for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        Data address = HostAddress::toDotted(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
      }
    }
    if (found != nullptr) ::freeaddrinfo(found);
  }
  return addresses;
}

Data DnsResolver::firstUpAddress(const Data& host) {
  for (const Data& address : lookupA(host)) {
    // Empty when lookupA found nothing or every address is down.
    if (!downServers_.isDown(address)) return address;
  }
  return Data();
}

bool DnsResolver::resolveService(const Data& scheme, const Data& transport, const Data& host, std::uint16_t port,
                                 Data& resultHost, std::uint16_t& resultPort) {
  const std::uint16_t defaultPort = defaultPortOf(scheme);
  std::uint32_t numeric = 0;
  if (HostAddress::parseDotted(host.view(), numeric) && (port != 0 || defaultPort != 0)) {
    resultHost = HostAddress::toDotted(numeric);
    resultPort = port != 0 ? port : defaultPort;
    Log(dns::kTrivialLogChannel, LOG_INFO, "Resolve (trivial) %s:<%s:%d;%s> becomes %s:%d", scheme.text(), host.text(),
        port, transport.text(), resultHost.text(), resultPort);
    return true;
  }
  std::uint16_t targetPort = port;
  if (port == 0) {
    // SRV is asked only when no port was given.
    std::vector<SrvRecord> records = querySrv("_" + scheme + "._" + transport + "." + host);
    if (!records.empty()) {
      Log(dns::kLogChannel, LOG_INFO, "SRV Record: %s", describeSrvRecords(records).text());
      orderSrvRecords(records);
      // The first record, in drawn order, whose target has an address that is not down wins.
      for (const SrvRecord& record : records) {
        // Port 0 is nowhere to send to.
        if (record.port == 0) continue;
        Data address = firstUpAddress(record.target);
        if (address.empty()) continue;
        resultHost = address;
        resultPort = record.port;
        Log(dns::kLogChannel, LOG_INFO, "Resolve (SRV) %s:<%s:%d;%s> becomes %s[%s]:%d", scheme.text(), host.text(), 0,
            transport.text(), record.target.text(), address.text(), record.port);
        return true;
      }
    }
    // No usable SRV answer: the host's own A records are used on the scheme's default port, which
    // is 0 for a scheme other than sip or sips.
    targetPort = defaultPort;
  }
  Data address = firstUpAddress(host);
  if (address.empty()) {
    Log(dns::kLogChannel, LOG_INFO, "Fail to resolve %s:<%s:%d;%s>", scheme.text(), host.text(), port, transport.text());
    return false;
  }
  resultHost = address;
  resultPort = targetPort;
  Log(dns::kLogChannel, LOG_INFO, "Resolve (A) %s:<%s:%d;%s> becomes %s:%d", scheme.text(), host.text(), port,
      transport.text(), resultHost.text(), resultPort);
  return true;
}

}  // namespace vx
