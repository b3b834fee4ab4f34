#pragma once
// FailoverFilter: looks at every received message before the user agent does. When a request
// sent to a server found through DNS got no answer at all (the transaction layer's own 408),
// the server is marked down and the request goes again, with a new branch, to the next server;
// the 408 never reaches the user agent. A 408 sent by a server is an answer and passes.
#include <functional>

#include "sip/data/Sptr.hpp"
#include "sip/message/SipMsg.hpp"
#include "transport/dns/DnsMapping.hpp"
#include "transport/dns/DownServerList.hpp"

namespace vx {

// What the filter needs from its caller to send a request again.
struct FailoverActions {
  // Forgets the failed transaction (the request as it was sent), so the request sent again
  // cannot meet its stored local 408. Called first.
  std::function<void(const SipMsg& failedRequest)> dropTransaction;
  // Sends the request again the way every request is sent, choosing its server afresh.
  std::function<void(const Sptr<SipMsg>& request)> resend;
};

class FailoverFilter {
 public:
  explicit FailoverFilter(DnsMapping& mapping = DnsMapping::instance(),
                          DownServerList& downServers = DownServerList::instance());

  // True when the user agent should handle `received`; false when failover took it.
  bool pass(SipMsg& received, const FailoverActions& actions);

 private:
  void failOver(const DnsMapping::Entry& entry, const FailoverActions& actions);

  DnsMapping& mapping_;
  DownServerList& downServers_;
};

}  // namespace vx
