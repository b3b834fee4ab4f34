#pragma once
// Every default and limit of the TLS transport, in one place.
#include <cstddef>

namespace vx::tls {

inline constexpr const char* kLogChannel = "TLS";

// Older protocol versions are refused in the handshake.
inline constexpr int kMinProtocolVersion = 0x0303;  // TLS 1.2
// A failure text, as it goes into a local answer's reason phrase, is cut to this length.
inline constexpr std::size_t kMaxFailureTextBytes = 200;

}  // namespace vx::tls
