#pragma once
// Sizes, index ranges and timings of the adapter list and the address-change monitor.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vx::network {

inline constexpr const char* kLogChannel = "NIC";

// Field sizes of an adapter record, terminating zero included.
inline constexpr std::size_t kNameSize = 128;
inline constexpr std::size_t kHardwareAddressSize = 32;
inline constexpr std::size_t kMaxAddresses = 16;

// Point-to-point interfaces are numbered from this base (k-th one: kPointToPointBase + k).
inline constexpr std::int32_t kPointToPointBase = -0x20000;
inline constexpr std::int32_t kPointToPointCount = 0x10000;
inline constexpr std::int32_t kNoAdapter = -1;

// Entry numbers that stand for no adapter in the list of address entries.
inline constexpr int kEntrySystemPreferred = -1;
inline constexpr int kEntryExternal = -2;

// LocalAddress's answer when it has none.
inline constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

// The port of the UDP socket that asks the kernel for a route: connecting sends nothing.
inline constexpr std::uint16_t kRouteProbePort = 9;

// Changes that arrive this close together are reported as one.
inline constexpr std::chrono::milliseconds kBurstQuiet{300};
// A stream of changes that never goes quiet is still reported this often.
inline constexpr std::chrono::milliseconds kBurstLongest{3000};
// Netlink messages are read into a buffer of this size (one page holds many of them).
inline constexpr std::size_t kNetlinkBuffer = 8192;

inline constexpr const char* kMonitorThreadName = "VXNicMonitor";

}  // namespace vx::network
