/*
 * Maps each SipTransport to its row of traits and back from a name, and stamps a transport's
 * scheme and parameter onto a SipUrl.
 */
#include "sip/url/SipTransport.hpp"

namespace vx {
namespace {

constexpr SipTransportTraits kTransports[] = {
    {SipTransport::kUdp, "UDP", "sip", "", 5060, "sip", "udp"},
    {SipTransport::kTcp, "TCP", "sip", "tcp", 5060, "sip", "tcp"},
    {SipTransport::kTls, "TLS", "sips", "", 5061, "sips", "tcp"},
};

}  // namespace

const SipTransportTraits& traitsOf(SipTransport transport) {
  for (const SipTransportTraits& traits : kTransports) {
    if (traits.transport == transport) return traits;
  }
  // A value that is not in the table gets the UDP row.
  return kTransports[0];
}

std::optional<SipTransport> parseSipTransport(std::string_view name) {
  for (const SipTransportTraits& traits : kTransports) {
    if (Data::equalsNoCase(name, traits.name)) return traits.transport;
  }
  return std::nullopt;
}

void markTransport(SipUrl& url, SipTransport transport) {
  if (transport == SipTransport::kUdp) return;
  const SipTransportTraits& traits = traitsOf(transport);
  // For TLS this writes "sips" and an empty parameter, which SipUrl::encode skips, so no
  // ";transport=" is written.
  url.setScheme(traits.scheme);
  url.setTransportParam(traits.uriParam);
}

}  // namespace vx
