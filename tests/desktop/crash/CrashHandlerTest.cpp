/*
 * Crashes forked children that have installed the crash handler and checks what the handler leaves
 * behind: a dump that only the owner can read, in a folder that only the owner can open, a run of
 * the reporter with the dump path and signal number, and the exit status kCrashExitStatus. The
 * fixture makes a temporary root holding a shell script as the reporter, which writes its
 * arguments to a file, so reported() shows exactly what the handler passed. crash() forks,
 * installs the handler in the child only, runs the fault and records the child's pid, which names
 * the dump. Two tests plant symbolic links at the dump path or its folder and check that nothing
 * is written through them.
 */
#include "desktop/crash/CrashHandler.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "desktop/crash/CrashDefaults.hpp"

namespace vx::desktop::crash {
namespace {

namespace fs = std::filesystem;

// Reads a whole file; a file that is missing gives an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A write to a page that may not be touched faults in hardware (a null pointer would be caught
// by the undefined-behaviour checker first).
void writeToForbiddenPage() {
  // A PROT_NONE mapping is a valid address that faults on any access, which raises SIGSEGV.
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

// Read through volatile on every call, so the compiler can neither drop the recursion nor turn it
// into a loop. It stays true, so the recursion ends only when the stack overflows.
volatile bool g_deeper = true;

int recurse(int depth) {
  // A 1 KiB frame per call uses the stack up quickly, and the addition after the call keeps it
  // from being a tail call.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (!g_deeper) return frame[0];
  return recurse(depth + 1) + frame[0];
}

// Each case crashes a child that installed the handler; a script stands in for the reporter and
// writes the arguments it was given.
class CrashHandlerTest : public ::testing::Test {
 protected:
  CrashHandlerTest() {
    std::string pattern = (fs::temp_directory_path() / "vx-crash-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, in pattern's buffer, and creates the directory.
    root_ = mkdtemp(pattern.data());
    // The dump folder is not created here; the handler has to create it and its state parent,
    // except in tests that prepare them.
    folder_ = root_ / "state" / kDumpFolderName;
    reporter_ = root_ / "reporter";
    // The script writes all its arguments, separated by spaces, on one line ending in a newline;
    // the single quotes keep a root path containing spaces intact.
    std::ofstream(reporter_) << "#!/bin/sh\necho \"$@\" > '" << (root_ / "reported").string() << "'\n";
    // owner_all sets the execute bit so the script can be run as a program.
    fs::permissions(reporter_, fs::perms::owner_all);
  }
  ~CrashHandlerTest() override { fs::remove_all(root_); }

  // The child's exit status; -1 when it did not exit normally.
  int crash(const std::function<void()>& fault) {
    // install runs only in the child, so the test process keeps its own signal dispositions apart
    // from the last test, which installs on purpose.
    pid_t child = ::fork();
    if (child == 0) {
      install(CrashSetup{"vocarix communicator 2.0.2", folder_.string(), reporter_.string()});
      // No test framework frame may catch what the fault throws.
      [&fault]() noexcept { fault(); }();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The dump's name holds the child's pid, so dumpPath needs it.
    pid_ = child;
    // A child killed by a signal gives -1, so the expected status shows that the handler ended the
    // process itself with an exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The dump's name is the setup's first string, a dash, the pid and ".dmp".
  fs::path dumpPath() const { return folder_ / ("vocarix communicator 2.0.2-" + std::to_string(pid_) + ".dmp"); }
  std::string reported() const { return read(root_ / "reported"); }

  fs::path root_;
  fs::path folder_;
  fs::path reporter_;
  pid_t pid_ = 0;
};

// Every case crashes a fresh child. The dump's mode is read with lstat, so a link in its place
// would not be followed. The dump must hold the signal line, a case-specific detail, and backtrace
// and maps sections. A kill reports its sending pid, while an uncaught exception ends through
// std::terminate as SIGABRT.
TEST_F(CrashHandlerTest, EachFatalEndWritesAPrivateDumpAsksAFreshProcessAndExits255) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    const char* signalLine;
    const char* extra;
  };
  const Case cases[] = {
      {"forbidden write", writeToForbiddenPage, "signal 11 (SIGSEGV)", "registers:"},
      {"kill -SEGV", [] { ::kill(::getpid(), SIGSEGV); }, "signal 11 (SIGSEGV)", "sent by pid"},
      {"stack overflow", [] { recurse(0); }, "signal 11 (SIGSEGV)", "registers:"},
      {"abort", [] { std::abort(); }, "signal 6 (SIGABRT)", "backtrace:"},
      {"uncaught exception", [] { throw std::runtime_error("nobody catches this"); }, "signal 6 (SIGABRT)",
       "std::terminate was called"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crash(c.fault), kCrashExitStatus) << c.what;
    struct stat status {};
    ASSERT_EQ(::lstat(dumpPath().c_str(), &status), 0) << c.what;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << c.what;
    ASSERT_EQ(::stat(folder_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    std::string dump = read(dumpPath());
    EXPECT_NE(dump.find(c.signalLine), std::string::npos) << c.what << "\n" << dump.substr(0, 400);
    EXPECT_NE(dump.find(c.extra), std::string::npos) << c.what;
    EXPECT_NE(dump.find("backtrace:\n"), std::string::npos) << c.what;
    EXPECT_NE(dump.find("maps:\n"), std::string::npos) << c.what;
    // Takes the number after "signal ": for "signal 11 (SIGSEGV)" it starts at index 7 and runs to
    // the next space, giving "11". The reporter then gets the report option, the dump path, that
    // number and "saved:0".
    std::string signal = std::string(c.signalLine).substr(7, std::string(c.signalLine).find(' ', 7) - 7);
    EXPECT_EQ(reported(), std::string(kReportOption) + " " + dumpPath().string() + " " + signal + " saved:0\n")
        << c.what;
  }
}

// Links to a victim file are planted under every name the next 400 pids could give. The handler
// must not write through them, and its report must carry create: with ELOOP.
TEST_F(CrashHandlerTest, ALinkAtTheDumpPathIsNeverFollowed) {
  fs::create_directories(root_ / "state");
  fs::create_directory(folder_);
  fs::permissions(folder_, fs::perms::owner_all);
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "precious";
  // The dump's name holds the child's pid: link every name the next children could get.
  pid_t next = ::getpid();
  for (pid_t pid = next; pid < next + 400; ++pid) {
    fs::create_symlink(victim, folder_ / ("vocarix communicator 2.0.2-" + std::to_string(pid) + ".dmp"));
  }
  EXPECT_EQ(crash(writeToForbiddenPage), kCrashExitStatus);
  // Pids need not be handed out in sequence; if the child's pid fell outside the linked range the
  // case was not exercised, so it is skipped rather than passed.
  if (pid_ >= next + 400) GTEST_SKIP() << "the child's pid was outside the linked range";
  EXPECT_EQ(read(victim), "precious");
  EXPECT_EQ(reported(), std::string(kReportOption) + " " + dumpPath().string() + " 11 create:" +
                            std::to_string(ELOOP) + "\n");
}

// The dump folder is itself a link to another directory; nothing may appear in that directory, and
// install refuses the folder while creating a fresh nested one with mode 0700.
TEST_F(CrashHandlerTest, AFolderThatIsALinkIsRefusedAndTheReportSaysSo) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directories(root_ / "state");
  fs::create_directory_symlink(root_ / "elsewhere", folder_);
  EXPECT_EQ(crash(writeToForbiddenPage), kCrashExitStatus);
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere")) << "nothing written through the link";
  EXPECT_EQ(reported(), std::string(kReportOption) + " " + dumpPath().string() + " 11 create:" +
                            std::to_string(ELOOP) + "\n");
  // These install calls run in the test process itself, which is why the signal dispositions are
  // reset afterwards.
  EXPECT_FALSE(install(CrashSetup{"x", folder_.string(), reporter_.string()}));
  EXPECT_TRUE(install(CrashSetup{"x", (root_ / "fresh" / "deeper").string(), reporter_.string()}));
  struct stat status {};
  ASSERT_EQ(::stat((root_ / "fresh" / "deeper").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // Back to the default disposition for the rest of this process.
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) ::signal(s, SIG_DFL);
}

}  // namespace
}  // namespace vx::desktop::crash
