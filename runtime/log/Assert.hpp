#pragma once
// The assertion routine: reports a broken internal invariant, and lets the user abort,
// break into the debugger (Retry) or go on (Ignore), as AssertMode says.
#include <csignal>
#include <thread>

#include "platform/Export.hpp"
#include "platform/win32/Types.hpp"

namespace vx {

inline constexpr DWORD kAssertSilent = 0;   // nothing shown or logged
inline constexpr DWORD kAssertLogOnly = 1;  // one "ASSERT" line
inline constexpr DWORD kAssertDialog = 2;   // the dialog too (the default)

// Returns true when the caller should break into the debugger.
VX_EXPORT bool Assert(const char* sourceFile, int line, const char* expression);

// The AssertMode in effect: set by the System parameter group each time it loads; until then
// it is read from the System parameter key. Kept here, so that an assertion on any thread never
// reaches into a parameter group.
VX_EXPORT void SetAssertMode(DWORD mode);

// Replaces where AssertMode comes from (tests and fuzzers count assertions this way); null
// restores the mode above.
using AssertModeSource = DWORD (*)();
VX_EXPORT void SetAssertModeSource(AssertModeSource source);

// The dialog belongs on the host's (user interface) thread. Once a host is named, an assertion on
// any other thread hands its dialog to `post` and goes on as if ignored; when `post` refuses (or
// no poster is given) it is only logged. `post` owns the prompt in every case: ShowAssertPrompt
// shows it on the host's thread, DiscardAssertPrompt then frees it (at once when it cannot be
// delivered). A default host id lets every thread show the dialog itself.
using AssertPromptPost = bool (*)(void* prompt);
VX_EXPORT void SetAssertPromptHost(std::thread::id host, AssertPromptPost post);
VX_EXPORT void ShowAssertPrompt(void* prompt);
VX_EXPORT void DiscardAssertPrompt(void* prompt);

// The version text shown in the dialog and the log line.
inline constexpr const char* kAssertVersionText = "VXPhoneSIP W32 5.05.69 OD";

}  // namespace vx

// Checks an internal invariant; on failure reports it and goes on, unless the user asked to debug.
#define VX_ASSERT(condition)                                                 \
  do {                                                                       \
    if (!(condition) && ::vx::Assert(__FILE_NAME__, __LINE__, nullptr)) {    \
      std::raise(SIGTRAP);                                                   \
    }                                                                        \
  } while (0)
