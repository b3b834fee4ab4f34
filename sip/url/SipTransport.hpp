#pragma once
// SipTransport: the three ways an account's signalling travels, and how each shows in what we
// send: the Via's protocol, the URI scheme and transport parameter of our Contact and the
// registrar's Request-URI, the default port, and the DNS SRV service that names its servers.
// Over TLS our URIs are sips: ones, which ask for TLS on every hop, and carry no transport
// parameter, the ";transport=tls" form being the old one.
#include <cstdint>
#include <optional>
#include <string_view>

#include "sip/url/SipUrl.hpp"

namespace vx {

enum class SipTransport { kUdp, kTcp, kTls };

struct SipTransportTraits {
  SipTransport transport;
  const char* name;        // as the Transport setting and a Via's protocol give it
  const char* scheme;      // of our Contact and the registrar's Request-URI
  const char* uriParam;    // the transport parameter of those URIs; empty for none
  std::uint16_t defaultPort;
  const char* srvService;  // "_<service>._tcp", or "_sip._udp" for datagrams
  const char* srvProtocol;
};

const SipTransportTraits& traitsOf(SipTransport transport);
// "UDP", "TCP" or "TLS", in any case; null for anything else.
std::optional<SipTransport> parseSipTransport(std::string_view name);
// Gives one of our URIs (a Contact, the registrar's Request-URI) the scheme and transport
// parameter of `transport`; a URI on UDP is left as it is.
void markTransport(SipUrl& url, SipTransport transport);

}  // namespace vx
