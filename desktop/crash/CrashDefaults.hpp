#pragma once
// Where crash dumps go and how the report is asked for.
namespace vx::desktop::crash {

// Below $XDG_STATE_HOME (or ~/.local/state): one folder per user, 0700.
inline constexpr const char* kDumpFolderName = "vocarix-communicator";
inline constexpr const char* kDumpExtension = ".dmp";
// The program started with this option is the crash reporter: option, dump path, signal, outcome.
inline constexpr const char* kReportOption = "--crash-report";
// The crashed process ends with this status once the report is done.
inline constexpr int kCrashExitStatus = 255;
// Longest dump path the handler prepares; a longer one leaves the handler without a dump.
inline constexpr unsigned kMaxDumpPathBytes = 4096;
// Frames the backtrace records.
inline constexpr int kMaxBacktraceFrames = 64;
// The alternate stack the handler runs on, so a stack overflow is reported too.
inline constexpr unsigned kAlternateStackBytes = 256 * 1024;

}  // namespace vx::desktop::crash
