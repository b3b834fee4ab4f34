#pragma once
// The crash handler: installed first thing in main(), so it covers the start as well. A fatal
// signal (or std::terminate) writes a text dump (signal, registers, backtrace, memory map) to a
// new 0600 file in the user's state folder, then a fresh process of the program asks the user
// about it, and the crashed process ends with _exit(255). The handler itself only makes
// async-signal-safe calls: everything it needs is prepared at installation.
#include <string>

namespace vx::desktop::crash {

struct CrashSetup {
  std::string applicationName;  // "title version"; "Application" when empty
  std::string dumpFolder;       // created 0700 when missing
  std::string reporter;         // the program that asks the question, started with kReportOption
};

// The per-user folder: $XDG_STATE_HOME/vocarix-communicator, or ~/.local/state/vocarix-communicator.
std::string defaultDumpFolder();
// False when the folder cannot be made safe: a crash then writes no dump, and the report says so.
bool install(const CrashSetup& setup);

// What the handler hands the reporter as its outcome.
enum class DumpOutcome { Saved, CreateFailed, WriteFailed };

}  // namespace vx::desktop::crash
