#pragma once
// What this engine writes into the messages it builds about itself: the local host text of
// every new Via and Call-ID, and new tags.
#include "sip/data/Data.hpp"

namespace vx {

// The host text new Vias and Call-IDs carry until the user agent sets its local address.
inline constexpr const char* kDefaultLocalHost = "127.0.0.1";

// One process-wide setting, safe to read and write from any thread. Text holding CR, LF or
// NUL is refused (false) and the setting keeps its value.
bool setSipLocalHost(const Data& host);
Data getSipLocalHost();

// A new From or To tag: 8 lowercase hexadecimal digits from the random source.
Data makeSipTag();

}  // namespace vx
