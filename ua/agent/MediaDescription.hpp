#pragma once
// What this side offers, as the SDP body of an answer to OPTIONS. Until the stream manager
// describes its streams, the description comes from the coder list here.
#include "sip/data/Data.hpp"

namespace vx {

// An SDP session at `localIp` with one audio medium listing every coder, port 0 (nothing is
// open: this describes capabilities, not a stream).
Data describeLocalMedia(const Data& localIp);

}  // namespace vx
