/*
 * Installs handlers for the fatal signals and std::terminate; on a crash it writes a text dump
 * with raw write calls, forks and execs the reporter program, and then ends the process. install
 * fills g_prepared with the name, dump path, reporter path and folder check, so onFatalSignal only
 * reads buffers that are already prepared. The handler runs dump, then prepareOutcome, then
 * report, in that order, because the outcome text handed to the reporter depends on the dump's
 * result. g_handling lets only the first entry do this work, and g_terminating marks a crash that
 * came through std::terminate.
 */
#include "desktop/crash/CrashHandler.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "desktop/crash/CrashDefaults.hpp"

extern char** environ;

namespace vx::desktop::crash {

namespace {

// onFatalSignal is installed for each of these.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Everything the handler touches, prepared at installation.
struct Prepared {
  // Fixed-size buffers, so the handler reads its strings without allocating; copyText cuts
  // anything longer.
  char name[256] = "Application";
  char path[kMaxDumpPathBytes] = {};
  char reporter[kMaxDumpPathBytes] = {};
  // Filled inside the handler just before report passes them as arguments.
  char signalText[24] = {};
  char outcomeText[32] = {};
  bool haveDumpPath = false;
  // An errno value from makePrivateFolder, or ENAMETOOLONG; it becomes the error number the
  // reporter shows when no dump is made.
  int folderError = 0;  // why the dump folder could not be made safe
};
Prepared g_prepared;
// Set by the first entry to the handler; any later entry, from a nested fault or another thread,
// exits at once.
std::atomic<bool> g_handling{false};
std::atomic<bool> g_terminating{false};

// ---- async-signal-safe text output ----

void copyText(char* out, std::size_t size, const char* text) {
  // Copies at most size - 1 bytes and always terminates, so size must be at least 1.
  std::size_t i = 0;
  for (; text[i] && i + 1 < size; ++i) out[i] = text[i];
  out[i] = '\0';
}

// First failure seen by put since dump reset it; dump turns it into WriteFailed.
int g_writeError = 0;

void put(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t done = ::write(fd, text, length);
    // An interrupted write is retried, and a partial write advances and loops until every byte is
    // out.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write of zero bytes counts as EIO; only the first failure is kept, and the rest of this
      // text is dropped.
      if (!g_writeError) g_writeError = done < 0 ? errno : EIO;
      return;
    }
    text += done;
    length -= static_cast<std::size_t>(done);
  }
}

void put(int fd, const char* text) { put(fd, text, std::strlen(text)); }

// Unsigned number in `base` (10 or 16) into `out`, which holds at least 24 bytes.
const char* number(unsigned long value, unsigned base, char* out) {
  char digits[24];
  int count = 0;
  // Digits come out least significant first and are reversed into out; do-while makes zero give
  // "0". Example: 255 in base 16 gives digits "ff" and then out "0xff".
  do {
    digits[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value);
  int i = 0;
  if (base == 16) {
    out[i++] = '0';
    out[i++] = 'x';
  }
  while (count) out[i++] = digits[--count];
  out[i] = '\0';
  return out;
}

void putNumber(int fd, unsigned long value, unsigned base = 10) {
  char text[24];
  put(fd, number(value, base, text));
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    // Only the signals of kFatalSignals have names here.
    default: return "signal";
  }
}

void writeRegisters(int fd, const void* context) {
  // Without a context there is no register section at all.
  if (!context) return;
  const auto* uc = static_cast<const ucontext_t*>(context);
  put(fd, "registers:\n");
#if defined(__x86_64__)
  struct Register {
    const char* name;
    int index;
  };
  constexpr Register kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX},
                                     {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                                     {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
                                     {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                                     {"r15", REG_R15}, {"efl", REG_EFL}};
  for (const Register& r : kRegisters) {
    put(fd, "  ");
    put(fd, r.name);
    put(fd, " ");
    putNumber(fd, static_cast<unsigned long>(uc->uc_mcontext.gregs[r.index]), 16);
    put(fd, "\n");
  }
#elif defined(__aarch64__)
  put(fd, "  pc ");
  putNumber(fd, uc->uc_mcontext.pc, 16);
  put(fd, "\n  sp ");
  putNumber(fd, uc->uc_mcontext.sp, 16);
  put(fd, "\n");
  // x0 through x30, after pc and sp.
  for (int i = 0; i < 31; ++i) {
    put(fd, "  x");
    putNumber(fd, static_cast<unsigned long>(i));
    put(fd, " ");
    putNumber(fd, uc->uc_mcontext.regs[i], 16);
    put(fd, "\n");
  }
#else
  (void)uc;
#endif
}

void copyFile(int fd, const char* source) {
  // A file that cannot be opened adds nothing after its heading; write errors reach g_writeError
  // through put.
  int in = ::open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buffer[4096];
  while (true) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    put(fd, buffer, static_cast<std::size_t>(got));
  }
  ::close(in);
}

void writeDump(int fd, int signal, const siginfo_t* info, const void* context) {
  put(fd, g_prepared.name);
  put(fd, " crash dump\n");
  put(fd, "signal ");
  putNumber(fd, static_cast<unsigned long>(signal));
  put(fd, " (");
  put(fd, signalName(signal));
  put(fd, ")");
  if (info) {
    put(fd, " code ");
    // Through unsigned first, so a negative code such as -6 prints as 4294967290, not as a
    // sign-extended 64-bit value.
    putNumber(fd, static_cast<unsigned long>(static_cast<unsigned>(info->si_code)));
    put(fd, " address ");
    putNumber(fd, reinterpret_cast<unsigned long>(info->si_addr), 16);
    // For a signal sent by kill, the siginfo carries the sender's pid.
    if (info->si_code == SI_USER) {
      put(fd, " sent by pid ");
      putNumber(fd, static_cast<unsigned long>(info->si_pid));
    }
  }
  put(fd, "\n");
  if (g_terminating.load()) put(fd, "std::terminate was called\n");
  put(fd, "pid ");
  putNumber(fd, static_cast<unsigned long>(::getpid()));
  put(fd, " thread ");
  putNumber(fd, static_cast<unsigned long>(::syscall(SYS_gettid)));
  put(fd, "\n");
  writeRegisters(fd, context);
  put(fd, "backtrace:\n");
  void* frames[kMaxBacktraceFrames];
  // The unwinder was loaded by install; backtrace_symbols_fd writes straight to fd instead of
  // returning allocated strings.
  int count = ::backtrace(frames, kMaxBacktraceFrames);
  ::backtrace_symbols_fd(frames, count, fd);
  put(fd, "maps:\n");
  copyFile(fd, "/proc/self/maps");
}

DumpOutcome dump(int signal, const siginfo_t* info, const void* context, int& error) {
  // O_NOFOLLOW refuses a symlink in place of the dump; O_TRUNC empties a file left under the same
  // name.
  int fd = ::open(g_prepared.path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    return DumpOutcome::CreateFailed;
  }
  // A file left by an earlier run keeps no wider mode.
  ::fchmod(fd, 0600);
  g_writeError = 0;
  writeDump(fd, signal, info, context);
  // A failed close counts only if no write failed before it.
  if (::close(fd) != 0 && !g_writeError) g_writeError = errno;
  error = g_writeError;
  return error ? DumpOutcome::WriteFailed : DumpOutcome::Saved;
}

void prepareOutcome(DumpOutcome outcome, int error) {
  // Builds "kind:errno" by hand: CreateFailed with EACCES (13) gives "create:13", a full save
  // "saved:0"; runCrashReport splits it at the colon.
  const char* word = outcome == DumpOutcome::Saved ? "saved" : outcome == DumpOutcome::CreateFailed ? "create" : "write";
  char* out = g_prepared.outcomeText;
  std::size_t i = 0;
  for (; word[i]; ++i) out[i] = word[i];
  out[i++] = ':';
  char digits[24];
  number(static_cast<unsigned long>(error), 10, digits);
  for (std::size_t d = 0; digits[d]; ++d) out[i++] = digits[d];
  out[i] = '\0';
}

// A fresh process of the program asks the question; this one waits for it and ends.
void report(int signal) {
  number(static_cast<unsigned long>(signal), 10, g_prepared.signalText);
  char option[32];
  // argv needs mutable strings, so the constant option is copied to the stack.
  copyText(option, sizeof option, kReportOption);
  // Five entries, the count runCrashReport checks, then the terminating null.
  char* argv[] = {g_prepared.reporter, option, g_prepared.path, g_prepared.signalText, g_prepared.outcomeText, nullptr};
  // _Fork runs no atfork handlers and may be called from a signal handler; in the child a failed
  // execve ends it with 127.
  pid_t child = ::_Fork();
  if (child == 0) {
    ::execve(g_prepared.reporter, argv, environ);
    ::_exit(127);
  }
  // Without a child, the dump path goes to stderr, and the handler still exits afterwards.
  if (child < 0) {
    put(STDERR_FILENO, "vocarix communicator: the crash report could not start; the dump is ");
    put(STDERR_FILENO, g_prepared.path);
    put(STDERR_FILENO, "\n");
    return;
  }
  int status = 0;
  // Waits for the reporter, so the user's answer and any deletion of the dump come before this
  // process ends.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
  // A fault while handling one ends the process at once.
  if (g_handling.exchange(true)) ::_exit(kCrashExitStatus);
  int saved = errno;
  // Without a prepared path no file is opened: the outcome is CreateFailed, with the folder error
  // as its number.
  int error = g_prepared.folderError;
  DumpOutcome outcome = g_prepared.haveDumpPath ? dump(signal, info, context, error) : DumpOutcome::CreateFailed;
  prepareOutcome(outcome, error);
  report(signal);
  errno = saved;
  ::_exit(kCrashExitStatus);
}

[[noreturn]] void onTerminate() {
  // Marks the dump as coming from std::terminate before SIGABRT enters onFatalSignal; _exit covers
  // a raise that returns.
  g_terminating = true;
  ::raise(SIGABRT);
  ::_exit(kCrashExitStatus);
}

// Makes `folder` and its missing parents; the last one must be a real folder of ours, 0700.
// 0, or why it is not.
int makePrivateFolder(const std::string& folder) {
  // An empty folder, which defaultDumpFolder returns when neither variable is usable, counts as
  // ENOENT.
  if (folder.empty()) return ENOENT;
  // Starting at 1 skips the root slash: "/a/b/c" makes "/a" and "/a/b" here, and failures are left
  // to show in the final mkdir's errno.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat status {};
  // lstat, so a symlink in the last place is seen and refused.
  if (::lstat(folder.c_str(), &status) != 0) return errno;
  if (S_ISLNK(status.st_mode)) return ELOOP;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  // A folder owned by someone else is refused, and one of ours with group or other bits is
  // narrowed to 0700.
  if (status.st_uid != ::getuid()) return EPERM;
  if ((status.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno;
  return 0;
}

void installAlternateStack() {
  // Allocated on the first call only; if malloc fails, the handler runs on the normal stack.
  static char* stack = static_cast<char*>(std::malloc(kAlternateStackBytes));
  if (!stack) return;
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = kAlternateStackBytes;
  ::sigaltstack(&alternate, nullptr);
}

}  // namespace

std::string defaultDumpFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // Only absolute values count: a relative or empty variable falls through to HOME, and without
  // either the result is empty.
  if (state && state[0] == '/') return std::string(state) + "/" + kDumpFolderName;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/" + kDumpFolderName;
  return {};
}

bool install(const CrashSetup& setup) {
  if (!setup.applicationName.empty()) copyText(g_prepared.name, sizeof g_prepared.name, setup.applicationName.c_str());
  copyText(g_prepared.reporter, sizeof g_prepared.reporter, setup.reporter.c_str());
  // Example: folder "/s", name "App 1.0", pid 42 gives "/s/App 1.0-42.dmp".
  std::string path = setup.dumpFolder + "/" + g_prepared.name + "-" + std::to_string(::getpid()) + kDumpExtension;
  // The path is named in the report even when no dump can be written there.
  copyText(g_prepared.path, sizeof g_prepared.path, path.c_str());
  // A path that would not fit the buffer with its terminator is refused before any folder is made.
  g_prepared.folderError = path.size() < kMaxDumpPathBytes ? makePrivateFolder(setup.dumpFolder) : ENAMETOOLONG;
  bool safe = g_prepared.folderError == 0;
  g_prepared.haveDumpPath = safe;
  // The first backtrace loads its unwinder; done here, the handler allocates nothing.
  void* frame[1];
  ::backtrace(frame, 1);
  installAlternateStack();
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Every signal is blocked while the handler runs.
  sigfillset(&action.sa_mask);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
  std::set_terminate(onTerminate);
  // The handlers are installed even when this is false, so a crash still reaches the reporter with
  // the folder's error.
  return safe;
}

}  // namespace vx::desktop::crash
