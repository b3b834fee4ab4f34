#pragma once
// The GTK backends' own intervals and the environment variables tests steer them with.
#include <chrono>

namespace vx::desktop::gtk {

using namespace std::chrono_literals;

// How often a dragged secondary window reads the pointer.
inline constexpr std::chrono::milliseconds kPointerFollowInterval = 15ms;

// The ring beep's output: unset for the desktop's sound output, "null" for none, or the path of
// a WAV file the beeps are written to (each ring makes the file anew).
inline constexpr const char* kBeeperOutputVariable = "VX_BEEPER_OUTPUT";
inline constexpr const char* kBeeperNullOutput = "null";
// A WAV file of the beeps: mono 16-bit at this rate.
inline constexpr int kBeeperFileRate = 16000;
// The tone's level, of full scale.
inline constexpr double kBeepVolume = 0.5;
// Ring stop waits at most this long for a file of the beeps to be finished.
inline constexpr std::chrono::milliseconds kBeeperCloseWait = 2000ms;

// The pointer watch's own connection to the X server: attempts before it gives up.
inline constexpr int kDisplayOpenAttempts = 3;

// Milliseconds without activity before away mode, in place of the ten minutes (tests).
inline constexpr const char* kIdleTimeoutVariable = "VX_IDLE_TIMEOUT_MS";
// Opens the settings sheet on this page (0 to 3) once the program runs (tests).
inline constexpr const char* kOpenSettingsVariable = "VX_OPEN_SETTINGS";

}  // namespace vx::desktop::gtk
