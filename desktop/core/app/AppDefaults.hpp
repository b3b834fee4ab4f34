#pragma once
// The first window's size, outline, timers and pages.
#include <chrono>

#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop {

using namespace std::chrono_literals;

inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 240;
inline constexpr int kFloatingCornerDiameter = 15;

inline constexpr UiLoop::TimerId kConnectionPollTimer = 106;
inline constexpr std::chrono::milliseconds kConnectionPollInterval = 2500ms;
inline constexpr UiLoop::TimerId kRecoveryReloadTimer = 120;
inline constexpr std::chrono::milliseconds kRecoveryReloadDelay = 4000ms;
// The updater checks the service's version document this often, and after each main page load.
inline constexpr UiLoop::TimerId kUpdateCheckTimer = 107;
inline constexpr std::chrono::milliseconds kUpdateCheckInterval = 90000ms;
// The page is told the window closes, then gets this long before the window goes.
inline constexpr UiLoop::TimerId kCloseTimer = 121;
inline constexpr std::chrono::milliseconds kCloseDelay = 1000ms;

// The service's main page, below its base URL.
inline constexpr const char* kMainMoviePath = "/Communicator/communicator.mxml.swf";
// Local pages, in the data folder.
inline constexpr const char* kNoConnectionPage = "NoConnection.html";

// The phone control's own variable for the SIP server, which deployments and the demo set.
inline constexpr const char* kPhoneServiceHostVariable = "VX_SERVICE_HOST";

}  // namespace vx::desktop
