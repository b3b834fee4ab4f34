#pragma once
// Every default and limit of the registration, in one place.
#include <cstdint>

namespace vx::registration {

inline constexpr const char* kLogChannel = "SIP";

// Granted time when neither our Contact nor an Expires header names one, in seconds.
inline constexpr std::uint32_t kDefaultGrantSeconds = 3600;
// A refresh never comes sooner than this after a grant, however short the grant.
inline constexpr std::uint32_t kMinRefreshSeconds = 1;
// A failed account tries again after this pause.
inline constexpr std::uint32_t kRetryDelayMs = 10000;

// Error details of an account, as the host reads them.
inline constexpr const char* kDetailsNotRegistered = "Not registered";
inline constexpr const char* kDetailsNoLongerRegistered = "No longer registered";
inline constexpr const char* kDetailsAccountDisabled = "Account disabled";

}  // namespace vx::registration
