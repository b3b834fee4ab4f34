#pragma once
// The main window's docking, sliding, snapping, ringing and tray: every timer, delay and distance.
#include <chrono>

#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop::frame {

using namespace std::chrono_literals;

// Docked, the window is a column this wide at the left or right edge of its monitor's work area.
inline constexpr int kDockSideLeft = 0;
inline constexpr int kDockSideRight = 2;
// The rectangle the pointer counts as "inside" reaches this far right of the window.
inline constexpr int kEdgeRectRightMargin = 20;
// Leaving docked mode moves the window up and left by these before it is centred.
inline constexpr int kUndockShiftX = 160;
inline constexpr int kUndockShiftY = 120;

// Each slide step moves a tenth of the remaining distance, one step every 20 ms.
inline constexpr int kSlideStepDivisor = 10;
inline constexpr UiLoop::TimerId kSlideTimer = 114;
inline constexpr std::chrono::milliseconds kSlideInterval = 20ms;

inline constexpr UiLoop::TimerId kUnhideTimer = 117;
inline constexpr UiLoop::TimerId kAutoHideTimer = 118;
inline constexpr std::chrono::milliseconds kAutoHideInterval = 500ms;
// The frame reads the pointer this often while docked.
inline constexpr UiLoop::TimerId kPointerPollTimer = 119;
inline constexpr std::chrono::milliseconds kPointerPollInterval = 100ms;

// While the page holds a drag, the window follows the pointer this often.
inline constexpr UiLoop::TimerId kDragFollowTimer = 124;
inline constexpr std::chrono::milliseconds kDragFollowInterval = 16ms;

// A floating window snaps to an edge closer than this.
inline constexpr int kSnapDistance = 15;

inline constexpr UiLoop::TimerId kDisabledSwitchTimer = 108;
inline constexpr std::chrono::milliseconds kDisabledSwitchInterval = 500ms;
// A logout gives the page this long to end its session before the page is replaced.
inline constexpr UiLoop::TimerId kLogoutTimer = 123;
inline constexpr std::chrono::milliseconds kLogoutDelay = 1000ms;

// Tray icons: normal, connection lost or suspended, logged in.
inline constexpr int kTrayIconNormal = 159;
inline constexpr int kTrayIconLost = 160;
inline constexpr int kTrayIconLoggedIn = 161;

// Polls the service may miss before the connection counts as lost.
inline constexpr int kLostPollsBeforeNoConnection = 5;
// After this many missed polls a recovery is announced and the page reloads a little later.
inline constexpr int kLostPollsForRecovery = 4;

// Connection states.
inline constexpr int kNotConnected = 1;
inline constexpr int kLoggedIn = 4;

// Tray menu commands, as the second copy of the program and the menu send them.
inline constexpr int kCommandAbout = 16;
inline constexpr int kCommandOpen = 101;
inline constexpr int kCommandSettings = 102;
inline constexpr int kCommandLogin = 103;
inline constexpr int kCommandLogout = 104;
inline constexpr int kCommandExit = 105;
inline constexpr int kCommandLogoutToo = 106;
inline constexpr int kCommandSlideOut = 107;
inline constexpr int kCommandSlideIn = 108;

}  // namespace vx::desktop::frame
