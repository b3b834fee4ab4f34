/*
 * Formats each log call into a fixed-size LogRecord and writes it to the output chosen once per
 * process: the raw record to a debug device, or a text line to stderr or a file. The choice comes
 * from an environment variable, else a registry value, and is made by the first call to Log or
 * LogEnabled; ResetLogOutput forgets it. The identity strings from SetLogIdentity go into every
 * record and are read by Assert for its dialog.
 */
#include "runtime/log/Log.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/registry/Registry.hpp"
#include "platform/ui/MessageBox.hpp"
#include "runtime/log/LogConfig.hpp"
#include "runtime/log/LogRecord.hpp"

namespace vx {
namespace {

using namespace logconfig;

constexpr int kUnknownMode = -1;
constexpr int kNoDevice = -1;

// Written on the first call (or by ResetLogOutput) and only read afterwards.
std::atomic<int> gMode{kUnknownMode};
// Stays kNoDevice when the chosen output could not be opened, which silences Log although a mode
// is set.
std::atomic<int> gOutputFd{kNoDevice};

char gApplication[kIdentityCapacity] = "Unknown";
char gCompany[kIdentityCapacity] = "";
char gProduct[kIdentityCapacity] = "";

unsigned readOutputSwitch() {
  // strtoul with base 0 also accepts hex and octal forms, so "0x1" and "1" choose the same output;
  // a non-empty variable overrides the registry entirely.
  if (const char* env = std::getenv(kOutputEnv); env && *env) return static_cast<unsigned>(std::strtoul(env, nullptr, 0));
  DWORD value = kOutputNone;
  HKEY key = nullptr;
  // Opened for reading and writing and never created, as the switch has always been read.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kOutputKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return kOutputNone;
  }
  DWORD type = 0;
  DWORD size = sizeof value;
  if (RegQueryValueEx(key, kOutputValue, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    value = kOutputNone;
  }
  RegCloseKey(key);
  return value;
}

int openDevice() {
  const char* path = std::getenv(kDeviceEnv);
  if (!path || !*path) path = kDefaultDevicePath;
  // Non-blocking, so that a device (or pipe) that stops reading drops records instead of
  // stalling every logging thread.
  return ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
}

int openDebuggerOutput() {
  const char* path = std::getenv(kDebuggerFileEnv);
  // Any open failure falls back to stderr, so the debugger mode always has somewhere to write.
  if (!path || !*path) return STDERR_FILENO;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  return fd >= 0 ? fd : STDERR_FILENO;
}

int currentMode() {
  int mode = gMode.load(std::memory_order_acquire);
  if (mode != kUnknownMode) return mode;
  // Threads racing on the first call may each read the switch and open an output; only one
  // descriptor is installed.
  unsigned chosen = readOutputSwitch();
  int fd = kNoDevice;
  if (chosen == kOutputDevice) fd = openDevice();
  if (chosen == kOutputDebugger) fd = openDebuggerOutput();
  mode = (chosen == kOutputDevice || chosen == kOutputDebugger) ? static_cast<int>(chosen) : kOutputNone;
  int expected = kNoDevice;
  // The loser closes its own descriptor unless it is stderr or a failed open, since stderr belongs
  // to the whole process.
  if (!gOutputFd.compare_exchange_strong(expected, fd) && fd > STDERR_FILENO) ::close(fd);  // lost the race
  // Published after the descriptor, so a reader that sees the mode also sees the descriptor that
  // goes with it.
  gMode.store(mode, std::memory_order_release);
  return mode;
}

// Copies at most capacity - 1 characters and always terminates.
void copyCut(char* dst, std::size_t capacity, const char* src) {
  std::size_t length = src ? strnlen(src, capacity - 1) : 0;
  if (length) std::memcpy(dst, src, length);
  dst[length] = '\0';
}

// Milliseconds since boot, suspend included, wrapping back to 0 after 2^32 ms.
std::uint32_t tickCount() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
}

// Loops over partial writes and retries EINTR; an error or a zero-byte write drops the rest.
void writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failing output is ignored
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A device that went away must not kill the process with SIGPIPE: the signal is held back
// for this write and taken if it came.
void writeRecord(int fd, const LogRecord& record) {
  sigset_t pipe, previous;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  bool wasPending = false;
  sigset_t pending;
  // A SIGPIPE already pending came from elsewhere and is left for delivery when the mask is
  // restored.
  if (sigpending(&pending) == 0) wasPending = sigismember(&pending, SIGPIPE);
  // One write of the whole record: on the non-blocking device a record that cannot go out at once
  // is not retried.
  ssize_t n = ::write(fd, &record, sizeof record);
  // Only a SIGPIPE this write raised is consumed, with a zero time-out so the call never blocks.
  if (n < 0 && errno == EPIPE && !wasPending) {
    timespec now{};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void writeLine(int fd, const LogRecord& record) {
  char line[kLineCapacity];
  int n = std::snprintf(line, sizeof line, "[%lu, %s, %s, %lx, %lx, %lx, %lu] %s\n\r",
                        static_cast<unsigned long>(tickCount()), record.application, record.channel,
                        static_cast<unsigned long>(record.processId), static_cast<unsigned long>(record.threadId),
                        static_cast<unsigned long>(record.value), static_cast<unsigned long>(record.level),
                        record.message);
  if (n < 0) return;
  // snprintf returns the untruncated length, so a long line is written cut to the buffer size
  // minus its terminator.
  writeAll(fd, line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

const char* answerName(int answer) {
  switch (answer) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "Abort";
    case IDRETRY:
      return "Retry";
    case IDIGNORE:
      return "Ignore";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    default:
      return "?";
  }
}

void logMessageBox(const std::string& text, const std::string& caption, UINT flags, int answer) {
  Log("UI", LOG_INFO, "MessageBox(\"%s\", \"%s\", 0x%lx) answered %s without showing it", caption.c_str(),
      text.c_str(), static_cast<unsigned long>(flags), answerName(answer));
}

// Loading the runtime makes the headless message box say what it answered.
[[maybe_unused]] const bool gMessageBoxLogged = (SetMessageBoxLogger(logMessageBox), true);

}  // namespace

bool LogEnabled() {
  // Also false when the chosen output failed to open, matching the early return in Log.
  return currentMode() != static_cast<int>(kOutputNone) && gOutputFd.load(std::memory_order_acquire) >= 0;
}

void Log(const char* channel, int level, const char* format, ...) {
  int mode = currentMode();
  int fd = gOutputFd.load(std::memory_order_acquire);
  if (mode == static_cast<int>(kOutputNone) || fd < 0) return;

  LogRecord record{};
  record.level = level == 4 ? 0 : static_cast<std::uint32_t>(level);
  record.processId = static_cast<std::uint32_t>(::getpid());
  record.threadId = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  copyCut(record.application, sizeof record.application, gApplication);
  copyCut(record.channel, sizeof record.channel, channel);
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Over-long messages are cut to the record's message field; a null format logs an empty message.
  std::vsnprintf(record.message, sizeof record.message, format ? format : "", args);
#pragma GCC diagnostic pop
  va_end(args);

  if (mode == static_cast<int>(kOutputDevice)) {
    writeRecord(fd, record);
  } else {
    writeLine(fd, record);
  }
}

void SetLogIdentity(const char* application, const char* company, const char* product) {
  copyCut(gApplication, sizeof gApplication, application);
  copyCut(gCompany, sizeof gCompany, company);
  copyCut(gProduct, sizeof gProduct, product);
}

LogIdentity GetLogIdentity() { return {gApplication, gCompany, gProduct}; }

// The next call after it reads the switch and opens the output again; stdin, stdout and stderr are
// never closed.
void ResetLogOutput() {
  int fd = gOutputFd.exchange(kNoDevice);
  if (fd > STDERR_FILENO) ::close(fd);
  gMode.store(kUnknownMode, std::memory_order_release);
}

}  // namespace vx
