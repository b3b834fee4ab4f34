#pragma once
// The defaults and limits of the UDP transport, in one place.
#include <cstddef>
#include <cstdint>

namespace vx::udp {

inline constexpr const char* kLogChannel = "UDP";
// The largest UDP payload; a receive buffer of this size never cuts a datagram.
inline constexpr std::size_t kMaxDatagramBytes = 65535;
// The largest payload one IPv4 UDP datagram carries (65535 less the IP and UDP headers).
inline constexpr std::size_t kMaxPayloadBytes = 65507;
// Log lines carry at most this many bytes of a datagram.
inline constexpr std::size_t kLogCopyBytes = 254;
// gethostname's buffer for the local machine's name.
inline constexpr std::size_t kHostNameBuffer = 256;
// Sends made again when a send failed on an ICMP report about another destination.
inline constexpr int kSendRetriesAfterIcmp = 3;
// The range searched when neither a port nor an upper port is given.
inline constexpr std::uint16_t kAnyPortFirst = 1024;
inline constexpr std::uint16_t kAnyPortLast = 65535;

}  // namespace vx::udp
