#pragma once
// DnsMapping: for each request sent to a server found through DNS, the server it went to, so
// that its ACK and CANCEL follow it and failover can send it again. Keyed by the CSeq number
// and the top Via branch of the request (which its responses repeat). Safe from any thread.
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/message/SipMsg.hpp"
#include "transport/dns/DnsClock.hpp"

namespace vx {

class DnsResolver;

class DnsMapping {
 public:
  struct Entry {
    // A copy of the request as it was stored, shared read-only by every lookup (reading a
    // message is safe from any thread).
    Sptr<const SipMsg> request;
    Data host;             // dotted address
    std::uint16_t port = 0;
    // DNS chose the server for a name, so another server may take over. A request sent to a
    // dotted address has no other server to go to.
    bool chosenForName = true;
  };

  // The one table of the process, shared by every account.
  static DnsMapping& instance();

  explicit DnsMapping(DnsClock clock = steadySeconds);
  DnsMapping(const DnsMapping&) = delete;
  DnsMapping& operator=(const DnsMapping&) = delete;

  // Keeps a copy of `request`. An ACK is never kept: nothing answers it.
  void store(SipMsg& request, const Data& host, std::uint16_t port, bool chosenForName = true);
  // The entry of a request or of a response to it. A lookup keeps an entry alive for another
  // lifetime; entries not looked up for that long are gone.
  std::optional<Entry> lookup(SipMsg& msg);
  void remove(SipMsg& msg);
  std::size_t size();

  // Chooses the server of a request that goes to host:port (0: port not given): an ACK or
  // CANCEL follows its INVITE's server and leaves the INVITE's entry as it is (they share its
  // key), anything else is resolved through `resolver` and its server stored. When nothing
  // resolves, host and port stay as they are.
  void route(SipMsg& request, Data& host, std::uint16_t& port, DnsResolver& resolver);

 private:
  using Key = std::pair<std::string, std::string>;  // CSeq number, top Via branch
  struct Stored {
    Entry entry;
    std::int64_t lastUse;
    std::list<Key>::iterator age;  // its place in byAge_
  };
  static std::optional<Key> keyOf(const SipMsg& msg);
  // With lock_ held: drops the entries unused for a lifetime, oldest first, looking at no other.
  void dropExpired(std::int64_t now);
  void erase(std::map<Key, Stored>::iterator at);  // lock_ held

  const DnsClock clock_;
  std::mutex lock_;
  std::map<Key, Stored> entries_;  // guarded by lock_
  std::list<Key> byAge_;           // guarded by lock_: the keys of entries_, least recently used first
};

}  // namespace vx
