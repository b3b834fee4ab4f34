#pragma once
// Names and texts of the power thread and its conversation with logind.
namespace vx::power {

inline constexpr const char* kLogChannel = "Power";
inline constexpr const char* kThreadName = "VXPower";

inline constexpr const char* kLogindService = "org.freedesktop.login1";
inline constexpr const char* kLogindPath = "/org/freedesktop/login1";
inline constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
inline constexpr const char* kSleepSignal = "PrepareForSleep";

// The delay inhibitor: what it blocks, who holds it and why (shown by `systemd-inhibit --list`).
inline constexpr const char* kInhibitWhat = "sleep";
inline constexpr const char* kInhibitWho = "Vocarix";
inline constexpr const char* kInhibitWhy = "Unregister the phone before sleeping";
inline constexpr const char* kInhibitMode = "delay";

}  // namespace vx::power
