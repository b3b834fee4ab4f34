#pragma once
// A dnsmasq serving only the records a test gives it, on a free loopback port, for as long as
// the object lives. It answers nothing else ("test" names it does not know are NXDOMAIN) and
// logs every query, so a test can tell which questions were asked.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/LoopbackPorts.hpp"
#include "transport/dns/DnsResolver.hpp"

extern char** environ;

namespace vx::test {

class DnsmasqServer {
 public:
  static constexpr const char* kAddress = "127.0.0.1";
  static constexpr const char* kReadyName = "ready.test";

  // `options` are dnsmasq options such as "--srv-host=..." and "--host-record=...".
  explicit DnsmasqServer(const std::vector<std::string>& options) {
    char pattern[] = "/tmp/vx-dnsmasq-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    logPath_ = pattern;
    // A port found free may be taken before dnsmasq binds it; then try another.
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) start(options);
  }
  ~DnsmasqServer() {
    stop();
    ::unlink(logPath_.c_str());
  }
  DnsmasqServer(const DnsmasqServer&) = delete;
  DnsmasqServer& operator=(const DnsmasqServer&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  void pointAtMe(DnsResolver& resolver) const { resolver.setServer(kAddress, port_); }
  std::string log() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void start(const std::vector<std::string>& options) {
    port_ = freePort(kAddress);
    std::vector<std::string> args = {"/usr/sbin/dnsmasq", "--no-daemon", "--no-resolv", "--no-hosts",
                                     "--conf-file=/dev/null", "--bind-interfaces", "--pid-file=",
                                     "--log-facility=-", "--log-queries", "--local=/test/",
                                     std::string("--listen-address=") + kAddress, "--port=" + std::to_string(port_),
                                     std::string("--host-record=") + kReadyName + "," + kAddress};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    int spawned = ::posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    DnsResolver probe(downServers_);
    pointAtMe(probe);
    ready_ = waitFor([&] { return exited() || !probe.lookupA(kReadyName).empty(); }) && !exited();
    if (!ready_) stop();
  }

  bool exited() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!waitFor([&] { return exited(); }, std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  DownServerList downServers_;
  std::string logPath_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  bool ready_ = false;
};

}  // namespace vx::test
