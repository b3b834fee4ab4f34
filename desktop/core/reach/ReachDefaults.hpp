#pragma once
// The reachability checker's schedule and its probe.
#include <chrono>

#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop {

using namespace std::chrono_literals;

// The resource that must answer 200 for the service to count as reachable.
inline constexpr const char* kProbePath = "/Communicator/communicator.mxml.swf";
inline constexpr const char* kProbeAccept = "Accept: */*";
inline constexpr const char* kProbeUserAgent = "Vocarix Desktop";
inline constexpr int kProbeReachable = 3;
inline constexpr int kProbeUnreachable = 0;
inline constexpr long kProxyAuthenticationRequired = 407;

inline constexpr std::chrono::milliseconds kProbeIntervalAfterSuccess = 60000ms;
inline constexpr std::chrono::milliseconds kProbeIntervalAfterFailure = 10000ms;
// A probe that has not connected or not finished by then is a failure, so the schedule always
// moves on; both stay below the failure interval.
inline constexpr std::chrono::milliseconds kProbeConnectTimeout = 5000ms;
inline constexpr std::chrono::milliseconds kProbeTotalTimeout = 8000ms;
inline constexpr UiLoop::TimerId kProbeTimer = 109;

// The service's base URL: the built-in one, unless this variable names another.
inline constexpr const char* kServiceUrlVariable = "VOCARIX_SERVICE_URL";
// An extra certificate authority to trust, for tests and the demo service.
inline constexpr const char* kExtraCaVariable = "VOCARIX_CA_FILE";

}  // namespace vx::desktop
