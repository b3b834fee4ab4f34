#include "transport/transceiver/IncomingVia.hpp"

#include "runtime/log/Log.hpp"
#include "sip/header/SipVia.hpp"
#include "transport/transceiver/TransceiverDefaults.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

bool markIncomingVia(SipMsg& request) {
  if (request.count<SipVia>() == 0) return false;
  Sptr<SipVia> via = Sptr<SipVia>::cast(request.get<SipVia>(0)->duplicate());
  const Data& source = request.getReceivedFromHost();
  // Responses go to received (and rport): whatever the sender wrote there itself is replaced by
  // where the request really came from, so it cannot steer them elsewhere.
  bool needsRport = via->hasRport() && !(via->getRportValue() == request.getReceivedFromPort());
  bool sameHost = HostAddress::isSameNumericHost(via->getHost().view(), source.view());
  bool receivedRight = via->getReceived().empty() ? sameHost && !via->hasRport() : via->getReceived() == source;
  if (!needsRport && receivedRight) return false;

  Log(transceiver::kLogChannel, LOG_TRACE, "Add a received tag%s", needsRport ? " and rPort tag" : "");
  via->setReceived(request.getReceivedFromHost());
  if (needsRport) via->setRport(true, request.getReceivedFromPort());
  request.set<SipVia>(0, via);
  return true;
}

}  // namespace vx
