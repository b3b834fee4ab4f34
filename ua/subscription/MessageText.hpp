#pragma once
// The character sets of instant messages. The host hands and takes UTF-8 text; the wire
// carries UTF-8. Text from the host that is not valid UTF-8 is read as Latin-1; a received
// body that says another charset (Latin-1) or is not valid UTF-8 is converted from Latin-1, so
// the host always gets valid UTF-8 and no character is cut to 8 bits.
#include "sip/data/Data.hpp"

namespace vx {

// The wire text for a text from the host.
Data messageToWire(const Data& text);
// The text for the host of a received body with the charset parameter of its Content-Type.
Data messageFromWire(const Data& body, const Data& charset);

}  // namespace vx
