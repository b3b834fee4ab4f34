#pragma once
// Where a message goes: a response back along its top Via, a request to its first loose route or
// its Request-URI. The user agent computes destinations with these before it hands a message to
// the transceiver.
#include <optional>

#include "sip/message/SipMsg.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

// The top Via's sent-by; its maddr instead when set and numeric, else its received (and the rport
// value when there is one). A port of 0 becomes 5060. Nothing for a response without a Via host.
std::optional<HostAddress> responseDestination(SipMsg& response);

// The first Route when it is a loose route, else the Request-URI: the URL's maddr or host, and its
// port (0 becomes 5060). Nothing for a URL that is not a SIP URL.
std::optional<HostAddress> requestDestination(SipMsg& request);

// One of the two above, by the kind of message.
std::optional<HostAddress> messageDestination(SipMsg& msg);

}  // namespace vx
