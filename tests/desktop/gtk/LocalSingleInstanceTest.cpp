// One copy per display: a second copy cannot claim, its "open" reaches the first, and a copy that
// connected without finishing its message cannot outlive the first one's listener.
#include "desktop/gtk/LocalSingleInstance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vx::desktop::gtk {
namespace {

class LocalSingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vx-single-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // Runs the main context until `done` holds or 10 s pass.
  template <typename Done>
  bool iterateUntil(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  int connectRaw() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = folder_ + "/vocarix-communicator/" + displayKey(":7") + ".sock";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  std::string folder_;
};

TEST_F(LocalSingleInstanceTest, TheSecondCopyCannotClaimAndItsOpenReachesTheFirst) {
  LocalSingleInstance first(folder_, ":7");
  ASSERT_TRUE(first.claim());
  int opens = 0;
  first.listen([&] { ++opens; });
  LocalSingleInstance second(folder_, ":7.0");
  EXPECT_FALSE(second.claim());
  second.sendOpen();
  EXPECT_TRUE(iterateUntil([&] { return opens == 1; }));
}

TEST_F(LocalSingleInstanceTest, AConnectionStillOpenWhenTheListenerEndsIsClosedWithIt) {
  int opens = 0;
  int client = -1;
  {
    LocalSingleInstance first(folder_, ":7");
    ASSERT_TRUE(first.claim());
    first.listen([&] { ++opens; });
    client = connectRaw();
    // Accepted, but its message is not complete: the connection waits on the loop.
    ASSERT_EQ(::send(client, "op", 2, MSG_NOSIGNAL), 2);
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  // The rest of the message arrives after the listener has gone; nothing may still read for it.
  (void)!::send(client, "en\n", 3, MSG_NOSIGNAL);
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(opens, 0);
  char byte;
  EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the listener's end of the connection is closed";
  ::close(client);
}

}  // namespace
}  // namespace vx::desktop::gtk
