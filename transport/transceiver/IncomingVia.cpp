#include "transport/transceiver/IncomingVia.hpp"

#include "runtime/log/Log.hpp"
#include "sip/header/SipVia.hpp"
#include "transport/transceiver/TransceiverDefaults.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

bool markIncomingVia(SipMsg& request) {
  if (request.count<SipVia>() == 0) return false;
  Sptr<SipVia> via = Sptr<SipVia>::cast(request.get<SipVia>(0)->duplicate());
  bool needsRport = via->hasRport() && via->getRportValue().empty();
  bool sameHost = HostAddress::isSameNumericHost(via->getHost().view(), request.getReceivedFromHost().view());
  if (!needsRport && sameHost) return false;

  Log(transceiver::kLogChannel, LOG_TRACE, "Add a received tag%s", needsRport ? " and rPort tag" : "");
  via->setReceived(request.getReceivedFromHost());
  if (needsRport) via->setRport(true, request.getReceivedFromPort());
  request.set<SipVia>(0, via);
  return true;
}

}  // namespace vx
