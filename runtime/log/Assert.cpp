/*
 * Reports a failed check as the current AssertMode says: nothing, one log line, or that line plus
 * an Abort/Retry/Ignore dialog. The mode comes from a replaceable source function, by default the
 * value SetAssertMode stored, else the registry. The dialog runs on the calling thread when no
 * host is named or the caller is the host; otherwise the prompt goes to the registered poster and
 * ShowAssertPrompt shows it later.
 */
#include "runtime/log/Assert.hpp"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/registry/Registry.hpp"
#include "platform/ui/MessageBox.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

constexpr const char* kSystemKey = "SOFTWARE\\Orvi Media\\System";
constexpr const char* kAssertModeValue = "AssertMode";
constexpr UINT kAssertBoxFlags = MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_SETFOREGROUND | MB_SERVICE_NOTIFICATION;
constexpr int kAbortExitCode = 3;

// A stored DWORD is never negative, so -1 means SetAssertMode has not run yet.
constexpr std::int64_t kModeUnset = -1;
std::atomic<std::int64_t> gMode{kModeUnset};  // the mode the System group loaded

// Not cached: until SetAssertMode runs, each assertion reads the registry again, and a missing
// value falls back to the dialog.
DWORD currentAssertMode() {
  std::int64_t set = gMode.load();
  if (set != kModeUnset) return static_cast<DWORD>(set);
  DWORD mode = kAssertDialog;
  if (RegGetDword(HKEY_LOCAL_MACHINE, kSystemKey, kAssertModeValue, &mode) != ERROR_SUCCESS) mode = kAssertDialog;
  return mode;
}

std::atomic<AssertModeSource> gModeSource{currentAssertMode};

// Keeps what follows the last '/'; a failed readlink gives "<?>".
std::string executableName() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "<?>";
  std::string full(path, static_cast<size_t>(n));
  return full.substr(full.rfind('/') + 1);
}

// Null gives an empty name; both separators count, so src\net/Sip.cpp becomes Sip.cpp.
std::string baseName(const char* file) {
  std::string name = file ? file : "";
  size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string dialogText(const std::string& program, const std::string& file, int line, const char* expression,
                       const char* company) {
  std::string text = "Unexpected failure.\n\n";
  text += "Program : " + program + "\n";
  text += std::string("Version : ") + kAssertVersionText + "\n";
  text += "File : " + file + "\n";
  text += "Line : " + std::to_string(line) + "\n";
  if (expression) text += std::string("Expression : ") + expression + "\n";
  text += "\n";
  return text + "Contact " + company + " with the above information.";
}

std::string logText(const std::string& program, const std::string& file, int line, const char* expression) {
  std::string text = "ASSERT : " + program + ", " + kAssertVersionText + ", File : " + file +
                     ", Line : " + std::to_string(line) + ", ";
  if (expression) text += std::string("Expression : ") + expression + ".";
  return text;
}

const char* answerSuffix(int answer) {
  switch (answer) {
    case IDABORT:
      return " Aborted.";
    case IDRETRY:
      return " Retried.";
    default:
      return " Ignored.";
  }
}

struct Prompt {
  std::string text;
  std::string caption;
  std::string logged;
};

// Host and poster are copied out together under the mutex, so an assertion never pairs one
// registration's host with another's poster.
struct PromptHost {
  std::mutex mutex;
  std::thread::id host;           // guarded by mutex
  AssertPromptPost post = nullptr;  // guarded by mutex
};

// Never destroyed: assertions may come while the process exits.
PromptHost& promptHost() {
  static PromptHost* instance = new PromptHost;
  return *instance;
}

// Shows the dialog and logs the answer; true when the user asked for the debugger.
bool prompt(const Prompt& p) {
  int answer = MessageBox(0, p.text, p.caption, kAssertBoxFlags);
  std::string logged = p.logged + answerSuffix(answer);
  Log("ASSERT", LOG_ERROR, "%s", logged.c_str());
  // If SIGABRT is handled and returns, _exit still ends the process with code 3, skipping atexit
  // handlers and static destructors.
  if (answer == IDABORT) {
    std::raise(SIGABRT);
    ::_exit(kAbortExitCode);
  }
  return answer == IDRETRY;
}

}  // namespace

void SetAssertPromptHost(std::thread::id host, AssertPromptPost post) {
  std::lock_guard guard(promptHost().mutex);
  promptHost().host = host;
  promptHost().post = post;
}

// On the host's thread the asserting thread has gone on already: Retry has nothing to break into.
void ShowAssertPrompt(void* p) { prompt(*static_cast<const Prompt*>(p)); }

// ShowAssertPrompt never frees the prompt, so this runs after it as well as for an undelivered
// one.
void DiscardAssertPrompt(void* p) { delete static_cast<Prompt*>(p); }

void SetAssertMode(DWORD mode) { gMode.store(mode); }

void SetAssertModeSource(AssertModeSource source) { gModeSource.store(source ? source : currentAssertMode); }

bool Assert(const char* sourceFile, int line, const char* expression) {
  // Called on every assertion; silent mode returns before any text is built.
  DWORD mode = gModeSource.load()();
  if (mode == kAssertSilent) return false;

  std::string program = executableName();
  std::string file = baseName(sourceFile);
  std::string logged = logText(program, file, line, expression);
  // The text may hold '%' from a file name or expression: never use it as a format.
  Log("ASSERT", LOG_ERROR, "%s", logged.c_str());
  if (mode == kAssertLogOnly) return false;

  LogIdentity identity = GetLogIdentity();
  // Caption and contact line come from SetLogIdentity as it stands when the assertion fires.
  auto p = std::make_unique<Prompt>(
      Prompt{dialogText(program, file, line, expression, identity.company), identity.product, logged});
  std::thread::id host;
  AssertPromptPost post;
  {
    std::lock_guard guard(promptHost().mutex);
    host = promptHost().host;
    post = promptHost().post;
  }
  // Here the dialog blocks this thread, and Retry becomes the return value that makes VX_ASSERT
  // raise SIGTRAP.
  if (host == std::thread::id() || host == std::this_thread::get_id()) return prompt(*p);
  // Never a dialog off the host's thread, where this thread may hold a lock the host needs.
  if (post && post(p.release())) return false;
  // With no poster the unique_ptr still frees the prompt; a refusing poster has taken it over.
  // Either way only the ignored line is logged.
  Log("ASSERT", LOG_ERROR, "%s", (logged + answerSuffix(IDIGNORE)).c_str());
  return false;
}

}  // namespace vx
