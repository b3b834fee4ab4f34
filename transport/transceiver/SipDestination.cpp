#include "transport/transceiver/SipDestination.hpp"

#include "runtime/log/Log.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/url/SipUrl.hpp"
#include "transport/transceiver/TransceiverDefaults.hpp"

namespace vx {

namespace {

std::uint16_t portOrDefault(const Data& text) {
  unsigned long port = 0;
  for (char c : text.view()) {
    if (c < '0' || c > '9' || port > 0xFFFF) return transceiver::kDefaultSipPort;
    port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  return port == 0 || port > 0xFFFF ? transceiver::kDefaultSipPort : static_cast<std::uint16_t>(port);
}

HostAddress addressOf(const Data& host, const Data& port) {
  HostAddress address(host, transceiver::kDefaultSipPort);
  address.setPort(portOrDefault(port));
  return address;
}

// The URL a request is sent to: a loose first route, otherwise the Request-URI.
Sptr<BaseUrl> nextHopUrl(SipMsg& request) {
  if (request.count<SipRoute>() > 0) {
    Sptr<BaseUrl> route = request.get<SipRoute>(0)->getUrl();
    if (route && route->isLooseRouterPresent()) return route;
  }
  auto* command = dynamic_cast<SipCommand*>(&request);
  return command ? command->getRequestUri() : nullptr;
}

}  // namespace

std::optional<HostAddress> responseDestination(SipMsg& response) {
  if (response.count<SipVia>() == 0) return std::nullopt;
  Sptr<SipVia> via = response.get<SipVia>(0);
  Data host = via->getHost();
  Data port = via->getPort();
  // A maddr name would have to be looked up on the answering thread and lets the sender send
  // our responses anywhere: only a numeric one counts.
  std::uint32_t numeric = 0;
  if (!via->getMaddr().empty() && HostAddress::parseDotted(via->getMaddr().view(), numeric)) {
    host = via->getMaddr();
  } else if (!via->getReceived().empty()) {
    host = via->getReceived();
    if (!via->getRportValue().empty()) port = via->getRportValue();
  }
  // An empty host would mean this machine: a response must never be sent back to ourselves.
  if (host.empty()) return std::nullopt;
  HostAddress destination = addressOf(host, port);
  Log(transceiver::kLogChannel, LOG_TRACE, "Destination from Via: %s:%d", host.text(), destination.getPort());
  return destination;
}

std::optional<HostAddress> requestDestination(SipMsg& request) {
  Sptr<BaseUrl> url = nextHopUrl(request);
  auto sipUrl = Sptr<SipUrl>::cast(url);
  if (!sipUrl) {
    Log(transceiver::kLogChannel, LOG_ERROR, "Attempting to send message to a non-sip URL, discarding");
    return std::nullopt;
  }
  const Data& host = sipUrl->getMaddrParam().empty() ? sipUrl->getHost() : sipUrl->getMaddrParam();
  HostAddress destination = addressOf(host, sipUrl->getPort());
  Log(transceiver::kLogChannel, LOG_TRACE, "got host from start line: %s:%d", host.text(), destination.getPort());
  return destination;
}

std::optional<HostAddress> messageDestination(SipMsg& msg) {
  if (msg.getType() == SIP_STATUS) return responseDestination(msg);
  return requestDestination(msg);
}

}  // namespace vx
