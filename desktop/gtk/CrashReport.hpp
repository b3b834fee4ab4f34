#pragma once
// The program started by the crash handler of a crashed copy: it asks whether to keep the dump
// and says where it went, in a dialog, or on stderr when there is no display.
namespace vx::desktop::gtk {

// argv: program, the report option, dump path, signal number, outcome ("saved:0",
// "create:<errno>" or "write:<errno>"). Returns the exit status.
int runCrashReport(int argc, char** argv);

}  // namespace vx::desktop::gtk
