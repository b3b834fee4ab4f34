#pragma once
// Feeding a host session from a stream: script lines run as they arrive, and the interactive
// prompt (line editing, history, completion of commands, members, events and their values).
// Events keep being pumped while input is awaited, so they show (and the session acts on them)
// between commands.
#include "tools/vxhost/HostSession.hpp"

namespace vx::host {

// Runs each line of `fd` as soon as it is complete; stops at the first failing command (its exit
// code) or at the end of the input (kExitOk).
int RunLines(HostSession& session, int fd);

// The prompt on the terminal of standard input; failures are shown and the prompt goes on.
// Ends at "quit" or end of input, with kExitOk.
int RunInteractive(HostSession& session);

}  // namespace vx::host
