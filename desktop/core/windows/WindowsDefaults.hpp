#pragma once
// The secondary windows' outline, snapping, fades and timers.
#include <chrono>

#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop {

using namespace std::chrono_literals;

// Corner ellipses of the secondary windows' rounded outline.
inline constexpr int kSecondaryCornerDiameter = 10;
// A moving window's edge snaps to another edge closer than this many pixels.
inline constexpr int kSnapThreshold = 15;

// Opacity runs from 0 (transparent) to 255 in steps of this size, one step per tick.
inline constexpr int kOpaque = 255;
inline constexpr int kFadeStep = 80;
inline constexpr std::chrono::milliseconds kFadeInterval = 50ms;

// Each secondary window takes two timer ids (fade in, fade out) from this base on, in the order
// the windows are made; the ids wrap well before they reach another module's.
inline constexpr UiLoop::TimerId kFadeTimerBase = 5000;
inline constexpr UiLoop::TimerId kFadeTimerSpan = 2000;

// Local page a secondary window shows while the service is not known to be reachable.
inline constexpr const char* kDisabledPage = "DisabledCommunicator.html";

// The service's pages of the secondary windows, below its base URL.
inline constexpr const char* kBillingMoviePath = "/Communicator/billing.mxml.swf";
inline constexpr const char* kContactCardMoviePath = "/Communicator/contactcard.mxml.swf";
inline constexpr const char* kSearchMoviePath = "/Communicator/search.mxml.swf";

}  // namespace vx::desktop
