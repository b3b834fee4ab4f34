#pragma once
// Marks the top Via of a received request with where it really came from, so that responses
// find their way back through NATs: `received` when the sent-by host is not the source address
// or the Via carries rport or a received of its own, and the source port as `rport` when the Via
// asks for it. A received or rport value the sender wrote is always overwritten.
#include "sip/message/SipMsg.hpp"

namespace vx {

// Compares hosts as numbers only: a name in the Via never counts as the source address and is
// never looked up, since this runs on the dispatch path. True when the Via was changed.
bool markIncomingVia(SipMsg& request);

}  // namespace vx
