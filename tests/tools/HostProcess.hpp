#pragma once
// A vxhost running beside the test: commands go to its standard input one line at a time
// (--script -), its output is collected by a reader thread, and the process is killed when the
// object goes. With `terminal` it runs on a pseudo-terminal instead, as a person would use it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/thread/WaitFor.hpp"

namespace vx::test {

class HostProcess {
 public:
  HostProcess(const std::string& path, const std::vector<std::string>& args, bool terminal = false) {
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (terminal) {
      int master = -1;
      ::setenv("TERM", "xterm", 1);  // line editing needs to know the terminal
      pid_ = ::forkpty(&master, nullptr, nullptr, nullptr);
      if (pid_ == 0) {
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
      }
      input_ = output_ = master;
    } else {
      int in[2], out[2];
      if (::pipe(in) != 0 || ::pipe(out) != 0) return;
      pid_ = ::fork();
      if (pid_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
      }
      ::close(in[0]);
      ::close(out[1]);
      input_ = in[1];
      output_ = out[0];
    }
    reader_ = std::thread([this] { read(); });
  }
  ~HostProcess() {
    if (pid_ > 0 && exitCode_ < 0) ::kill(pid_, SIGKILL);
    if (pid_ > 0 && exitCode_ < 0) ::waitpid(pid_, nullptr, 0);
    closeInput();
    if (reader_.joinable()) reader_.join();
    if (output_ >= 0) ::close(output_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Writes one line of input (or raw keys, on a terminal).
  void send(const std::string& text) {
    std::size_t done = 0;
    while (input_ >= 0 && done < text.size()) {
      ssize_t n = ::write(input_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // End of input: the script is over (on a pipe).
  void closeInput() {
    if (input_ >= 0 && input_ != output_) ::close(input_);
    if (input_ != output_) input_ = -1;
  }

  pid_t pid() const { return pid_; }

  std::string output() {
    std::lock_guard guard(lock_);
    return output_text_;
  }
  // Waits until the output holds `text` (after `from` bytes); the position after it, or npos.
  std::size_t waitForOutput(const std::string& text, std::chrono::milliseconds limit, std::size_t from = 0) {
    std::size_t at = std::string::npos;
    waitFor([&] {
      std::string now = output();
      at = now.size() > from ? now.find(text, from) : std::string::npos;
      return at != std::string::npos;
    }, limit);
    return at == std::string::npos ? at : at + text.size();
  }
  void signal(int number) {
    if (pid_ > 0 && exitCode_ < 0) ::kill(pid_, number);
  }
  // The exit code once the process has ended within `limit`; -1 when it has not.
  int waitForExit(std::chrono::milliseconds limit) {
    waitFor([&] {
      int status = 0;
      if (exitCode_ < 0 && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      return exitCode_ >= 0;
    }, limit);
    return exitCode_;
  }

 private:
  void read() {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return;  // end of output (or the terminal's other side is gone: EIO)
      std::lock_guard guard(lock_);
      output_text_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int exitCode_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::string output_text_;  // guarded by lock_
};

}  // namespace vx::test
