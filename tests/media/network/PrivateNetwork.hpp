#pragma once
// The network tests run in namespaces of their own: the process enters new mount and host-name
// namespaces once, and every test starts in a new, empty network namespace, so nothing they do
// reaches the machine's interfaces, /etc/hosts or name.
#include <string>

#include "tests/support/RunTool.hpp"

namespace vx::test {

// Gives the calling thread (and what it starts later) a new network namespace with only the
// loopback interface, up, and no IPv6. False with the reason when the system refuses.
bool enterFreshNetwork(std::string& why);

// Runs a shell command in the test's namespaces.
ToolRun shell(const std::string& command);

// Shows `hostsText` as /etc/hosts and `name` as the host name until the returned guard goes.
class HostsOverride {
 public:
  HostsOverride(const std::string& name, const std::string& hostsText);
  ~HostsOverride();
  HostsOverride(const HostsOverride&) = delete;
  HostsOverride& operator=(const HostsOverride&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string file_;
  bool mounted_ = false;
  bool ok_ = false;
};

}  // namespace vx::test

// Skips the test, with the reason, where namespaces cannot be made (not root, or a sandbox).
#define VX_NEED_PRIVATE_NETWORK()                                                                   \
  do {                                                                                              \
    std::string why;                                                                                \
    if (!::vx::test::enterFreshNetwork(why)) GTEST_SKIP() << "needs a private network namespace (run as root): " << why; \
  } while (0)
