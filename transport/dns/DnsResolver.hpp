#pragma once
// DnsResolver: finds SIP servers by SRV and A records, skipping servers found down. SRV
// queries go through the system resolver library; A lookups through getaddrinfo, or, once a
// server is set, to that server too, so that a test DNS answers every question.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <netinet/in.h>

#include "sip/data/Data.hpp"
#include "transport/dns/DownServerList.hpp"
#include "transport/dns/SrvRecord.hpp"

namespace vx {

class DnsResolver {
 public:
  // The one resolver of the process, over the process's down list.
  static DnsResolver& instance();

  explicit DnsResolver(DownServerList& downServers = DownServerList::instance());
  DnsResolver(const DnsResolver&) = delete;
  DnsResolver& operator=(const DnsResolver&) = delete;

  // Sends every query to this server (a dotted address) instead of the system's.
  void setServer(const Data& address, std::uint16_t port);
  void useSystemServers();

  // The SRV records of `name` as the answer gives them; empty when there are none.
  std::vector<SrvRecord> querySrv(const Data& name);
  // Every IPv4 address of `host`, dotted, in the order of the answer.
  std::vector<Data> lookupA(const Data& host);
  // The first address of `host` that is not down; empty when there is none.
  Data firstUpAddress(const Data& host);

  // Finds the server for scheme ("sip" or "sips"), transport ("udp" or "tcp"), host and port
  // (0: not given): a dotted host as it is, else SRV records (only without a port), else the
  // host's own A records. False when nothing usable was found.
  bool resolveService(const Data& scheme, const Data& transport, const Data& host, std::uint16_t port,
                      Data& resultHost, std::uint16_t& resultPort);

 private:
  std::optional<sockaddr_in> server() const;
  // The answer to a query of `type` for `name`, or empty.
  std::vector<unsigned char> query(const Data& name, int type) const;

  DownServerList& downServers_;
  mutable std::mutex lock_;
  std::optional<sockaddr_in> server_;  // guarded by lock_
};

}  // namespace vx
