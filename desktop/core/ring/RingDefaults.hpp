#pragma once
// The ring beeper's tone and cadence.
#include <chrono>

#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop {

using namespace std::chrono_literals;

inline constexpr int kBeepHz = 400;
inline constexpr std::chrono::milliseconds kBeepLength = 200ms;
inline constexpr std::chrono::milliseconds kBeepInterval = 2000ms;
inline constexpr UiLoop::TimerId kBeepTimer = 131;

}  // namespace vx::desktop
