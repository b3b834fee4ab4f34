#pragma once
// The defaults and limits of DNS resolution and server failover, in one place.
#include <cstddef>
#include <cstdint>

namespace vx::dns {

// Resolution results are logged on "DNS"; the trivial case keeps its own spelling, "Dns".
inline constexpr const char* kLogChannel = "DNS";
inline constexpr const char* kTrivialLogChannel = "Dns";

inline constexpr std::uint16_t kSipPort = 5060;
inline constexpr std::uint16_t kSipsPort = 5061;

// The largest DNS answer read; a truncated UDP answer is asked again over TCP by the resolver.
inline constexpr std::size_t kMaxAnswerBytes = 65535;
// An SRV record's data: priority, weight and port (two bytes each), then at least a root label.
inline constexpr std::size_t kMinSrvDataBytes = 7;

// A server found down is avoided this long.
inline constexpr std::int64_t kDownSeconds = 1800;
// The down list is purged when it reaches this size, lowering the age limit in steps until
// no more than kDownListKeep entries remain.
inline constexpr std::size_t kDownListPurgeAt = 1000;
inline constexpr std::size_t kDownListKeep = 499;
inline constexpr std::int64_t kDownPurgeStepSeconds = 100;

// A mapping outlives its transaction (64 times the 500 ms retransmission interval), then goes.
inline constexpr std::int64_t kMappingLifetimeSeconds = 64;

// Appended to the top Via branch of a request sent again to the next server.
inline constexpr const char* kFailoverBranchSuffix = "0";

}  // namespace vx::dns
