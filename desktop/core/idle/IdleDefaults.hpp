#pragma once
// The idle watch's limits and timer.
#include <chrono>

#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop {

using namespace std::chrono_literals;

// Pointer activity is reported at most this often.
inline constexpr std::chrono::milliseconds kActivityReportInterval = 60000ms;
// Away mode starts this long after the last activity report.
inline constexpr std::chrono::milliseconds kIdleTimeout = 600000ms;
inline constexpr UiLoop::TimerId kIdleTimer = 130;

}  // namespace vx::desktop
