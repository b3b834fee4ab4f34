#include "tests/media/network/PrivateNetwork.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vx::test {
namespace {

std::string gRefused;  // why the process could not enter its own namespaces; empty when it did

// Enters the mount and host-name namespaces before any test runs (and before the tests start threads).
class PrivateNamespaces : public ::testing::Environment {
 public:
  void SetUp() override {
    if (::unshare(CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWNET) != 0) {
      gRefused = std::string("unshare: ") + std::strerror(errno);
      return;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      gRefused = std::string("mount: ") + std::strerror(errno);
    }
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateNamespaces);

bool writeFile(const char* path, const char* text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

bool enterFreshNetwork(std::string& why) {
  if (!gRefused.empty()) {
    why = gRefused;
    return false;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    why = std::string("unshare: ") + std::strerror(errno);
    return false;
  }
  // IPv6 would add its own link notifications; the phone speaks IPv4.
  writeFile("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
  writeFile("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
  ToolRun up = shell("ip link set lo up");
  if (up.exitCode != 0) {
    why = "ip link set lo up: " + up.output;
    return false;
  }
  return true;
}

ToolRun shell(const std::string& command) { return runTool(command); }

HostsOverride::HostsOverride(const std::string& name, const std::string& hostsText) {
  char pattern[] = "/tmp/vx-hosts-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) return;
  ::close(fd);
  file_ = pattern;
  mounted_ = writeFile(file_.c_str(), hostsText.c_str()) &&
             ::mount(file_.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
  ok_ = mounted_ && ::sethostname(name.data(), name.size()) == 0;
}

HostsOverride::~HostsOverride() {
  if (mounted_) ::umount2("/etc/hosts", MNT_DETACH);
  if (!file_.empty()) ::unlink(file_.c_str());
}

}  // namespace vx::test
