#pragma once
// A TCP relay that stands between the phone and a server on the loopback network and keeps
// every byte the phone sent, so that a test can show what crossed the wire: listens on a free
// port of `address`, joins each stream it accepts to `address`:`serverPort`, and copies both ways
// on a thread of its own until it goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {

class StreamRecorder {
 public:
  StreamRecorder(const std::string& address, std::uint16_t serverPort)
      : address_(address), serverPort_(serverPort), wake_(::eventfd(0, EFD_CLOEXEC)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = at(0);
    socklen_t length = sizeof local;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && ::listen(listener_, 8) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
      port_ = ntohs(local.sin_port);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~StreamRecorder() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    thread_.join();
    for (Pair& pair : pairs_) {
      ::close(pair.client);
      ::close(pair.server);
    }
    ::close(listener_);
    ::close(wake_);
  }
  StreamRecorder(const StreamRecorder&) = delete;
  StreamRecorder& operator=(const StreamRecorder&) = delete;

  std::uint16_t port() const { return port_; }
  // Every byte clients sent so far, all streams together.
  std::string sent() const {
    std::lock_guard guard(lock_);
    return sent_;
  }
  int streams() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(pairs_.size());
  }

 private:
  struct Pair {
    int client;
    int server;
    bool clientEnded = false;  // each side is no longer polled once it ended
    bool serverEnded = false;
  };

  sockaddr_in at(std::uint16_t port) const {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address_.c_str(), &where.sin_addr);
    return where;
  }

  void run() {
    for (;;) {
      std::vector<pollfd> fds{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Pair& pair : pairs_) {
        fds.push_back({pair.clientEnded ? -1 : pair.client, POLLIN, 0});
        fds.push_back({pair.serverEnded ? -1 : pair.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;
      if (fds[1].revents != 0) accept();
      for (std::size_t i = 0; i + 2 < fds.size(); ++i) {
        if (fds[i + 2].revents == 0) continue;
        Pair& pair = pairs_[i / 2];
        const bool fromClient = i % 2 == 0;
        copy(pair, fromClient);
      }
    }
  }

  void accept() {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = at(serverPort_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      ::close(server);
      ::close(client);
      return;
    }
    std::lock_guard guard(lock_);
    pairs_.push_back({client, server});
  }

  // Blocking copies: a relay for a handful of signalling streams need not be clever.
  void copy(Pair& pair, bool fromClient) {
    const int from = fromClient ? pair.client : pair.server;
    const int to = fromClient ? pair.server : pair.client;
    char buffer[16 * 1024];
    ssize_t count = ::recv(from, buffer, sizeof buffer, 0);
    if (count <= 0) {
      ::shutdown(to, SHUT_WR);
      (fromClient ? pair.clientEnded : pair.serverEnded) = true;
      return;
    }
    if (fromClient) {
      std::lock_guard guard(lock_);
      sent_.append(buffer, static_cast<std::size_t>(count));
    }
    [[maybe_unused]] ssize_t written = ::send(to, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL);
  }

  const std::string address_;
  const std::uint16_t serverPort_;
  const int wake_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex lock_;  // guards sent_ and pairs_' size for readers; the thread alone changes pairs_
  std::vector<Pair> pairs_;
  std::string sent_;
};

}  // namespace vx::test
