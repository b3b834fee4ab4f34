#include "transport/dns/FailoverFilter.hpp"

#include <cstdint>
#include <optional>

#include "runtime/log/Log.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/StatusMsg.hpp"
#include "transport/dns/DnsLimits.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {
namespace {

constexpr int kRequestTimeout = 408;

bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

FailoverFilter::FailoverFilter(DnsMapping& mapping, DownServerList& downServers)
    : mapping_(mapping), downServers_(downServers) {}

bool FailoverFilter::pass(SipMsg& received, const FailoverActions& actions) {
  if (received.getType() != SIP_STATUS) return true;
  std::optional<DnsMapping::Entry> entry = mapping_.lookup(received);
  if (!entry) return true;
  // A CANCEL shares its INVITE's key: its answers neither end nor fail over the INVITE.
  Sptr<const SipCSeq> receivedCSeq = received.find<SipCSeq>();
  Sptr<const SipCSeq> sentCSeq = entry->request->find<SipCSeq>();
  if (!receivedCSeq || !sentCSeq || receivedCSeq->getMethod() != sentCSeq->getMethod()) return true;
  int status = static_cast<StatusMsg&>(received).getStatusCode();
  // Only a server that can be marked down, and that another server can stand in for, is left;
  // otherwise the request would go to it again, for ever.
  std::uint32_t address = 0;
  if (status == kRequestTimeout && received.isLocallyGenerated() && entry->chosenForName &&
      HostAddress::parseDotted(entry->host.view(), address)) {
    mapping_.remove(received);
    failOver(*entry, actions);
    return false;
  }
  if (entry->request->getType() != SIP_INVITE || isSuccess(status)) mapping_.remove(received);
  return true;
}

void FailoverFilter::failOver(const DnsMapping::Entry& entry, const FailoverActions& actions) {
  downServers_.markDown(entry.host);
  Sptr<SipMsg> again = entry.request->duplicate();
  if (again->count<SipVia>() > 0) {
    auto via = makeSptr<SipVia>(*again->get<SipVia>(0));
    via->setBranch(via->getBranch() + dns::kFailoverBranchSuffix);
    again->set<SipVia>(0, via);
  }
  Log(dns::kLogChannel, LOG_WARNING, "Resending request, the server %s:%d is probably down.", entry.host.text(),
      entry.port);
  if (actions.dropTransaction) actions.dropTransaction(*entry.request);
  if (actions.resend) actions.resend(again);
}

}  // namespace vx
