#include "tools/vxhost/Console.hpp"

#include <editline/readline.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vx::host {
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr const char* kPrompt = "vxhost> ";

// Waits for input on `fd` while handling events; false when waiting failed. Idle, the thread
// sleeps until input, an event or the next due line action.
bool awaitInput(HostSession& session, int fd) {
  for (;;) {
    session.PumpPending();
    pollfd watched[2] = {{fd, POLLIN, 0}, {HostSession::EventFd(), POLLIN, 0}};
    int ready = ::poll(watched, watched[1].fd >= 0 ? 2 : 1, session.MsUntilNextAction());
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && watched[0].revents) return true;
  }
}

// The interactive prompt's state; libedit calls back into plain functions.
struct Prompt {
  HostSession* session = nullptr;
  bool lineDone = false;
  std::optional<std::string> line;  // the line taken, none at end of input
  bool running = false;  // a command runs: it owns the screen, the prompt is not drawn
  std::vector<std::string> candidates;  // of the completion in progress
  std::size_t next = 0;
};
Prompt gPrompt;

char* nextCandidate(const char* text, int state) {
  if (state == 0) gPrompt.next = 0;
  while (gPrompt.next < gPrompt.candidates.size()) {
    const std::string& candidate = gPrompt.candidates[gPrompt.next++];
    if (candidate.starts_with(text)) return ::strdup(candidate.c_str());
  }
  return nullptr;
}

// What may stand where the cursor is, after the words `before`.
std::vector<std::string> candidatesAfter(std::vector<std::string> before, const std::string& text, bool* more) {
  const HostSession& session = *gPrompt.session;
  *more = false;
  while (!before.empty() && before[0] == "try") before.erase(before.begin());
  if (before.empty()) return HostSession::Verbs();
  const std::string& verb = before[0];
  if (verb == "expect" && before.size() == 1) return {"get"};
  if (verb == "expect" && before.size() == 2) return session.MemberNames();
  if ((verb == "get" || verb == "put" || verb == "call") && before.size() == 1) return session.MemberNames();
  if (verb == "help" && before.size() == 1) {
    std::vector<std::string> names = session.MemberNames();
    for (const std::string& event : session.EventNames()) names.push_back(event);
    return names;
  }
  if (verb != "wait") return {};
  if (before.size() == 1) return session.EventNames();
  const std::string& event = before[1];
  std::size_t eq = text.find('=');
  if (eq != std::string::npos) {
    std::vector<std::string> values;
    for (const std::string& value : session.ValueNames(event, text.substr(0, eq))) {
      values.push_back(text.substr(0, eq + 1) + value);
    }
    return values;
  }
  std::vector<std::string> words = {"unless", "as"};
  *more = true;  // a parameter name goes on with its value
  for (const std::string& param : session.ParamNames(event)) words.push_back(param + "=");
  return words;
}

char** complete(const char* text, int start, int) {
  ::rl_attempted_completion_over = 1;  // never file names
  bool more = false;
  gPrompt.candidates = candidatesAfter(SplitWords(std::string(::rl_line_buffer, start)), text, &more);
  std::string typed = text;
  bool param = more && std::any_of(gPrompt.candidates.begin(), gPrompt.candidates.end(), [&](const std::string& c) {
                 return c.ends_with('=') && c.starts_with(typed);
               });
  ::rl_completion_append_character = param ? '\0' : ' ';
  return ::rl_completion_matches(text, nextCandidate);
}

// Only takes the line: the command runs once libedit has let go of the terminal.
void onLine(char* line) {
  gPrompt.line = line ? std::optional<std::string>(line) : std::nullopt;
  gPrompt.lineDone = true;
  std::free(line);
}

// Runs a line from the prompt; false when it ends the session.
bool runPromptLine(const std::optional<std::string>& line) {
  if (!line) {
    std::printf("\n");
    return false;
  }
  std::vector<std::string> words = SplitWords(*line);
  if (words.empty()) return true;
  ::add_history(line->c_str());
  if (words.size() == 1 && (words[0] == "quit" || words[0] == "exit")) return false;
  gPrompt.running = true;
  gPrompt.session->Run(*line);
  gPrompt.running = false;
  return true;
}

}  // namespace

int RunLines(HostSession& session, int fd) {
  std::string pending;
  char chunk[kReadChunk];
  for (;;) {
    if (!awaitInput(session, fd)) return kExitUsage;
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (int code = session.Run(line); code != kExitOk) return code;
    }
  }
  return pending.empty() ? kExitOk : session.Run(pending);
}

int RunInteractive(HostSession& session) {
  gPrompt.session = &session;
  ::rl_readline_name = "vxhost";
  ::rl_basic_word_break_characters = " \t";
  ::rl_attempted_completion_function = complete;
  ::using_history();
  // Lines the session prints by itself go above the prompt, which is drawn again below them.
  session.SetPrintGuard([] { if (!gPrompt.running) std::fputs("\r\033[K", stdout); },
                        [] { if (!gPrompt.running) ::rl_forced_update_display(); });
  std::printf("vxhost: help lists the commands, members and events; quit or Ctrl-D ends\n");
  std::fflush(stdout);
  bool going = true;
  while (going) {
    ::rl_callback_handler_install(kPrompt, onLine);
    gPrompt.lineDone = false;
    while (!gPrompt.lineDone && awaitInput(session, STDIN_FILENO)) ::rl_callback_read_char();
    ::rl_callback_handler_remove();
    going = gPrompt.lineDone && runPromptLine(gPrompt.line);
  }
  session.SetPrintGuard(nullptr, nullptr);
  return kExitOk;
}

}  // namespace vx::host
