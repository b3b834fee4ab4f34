#pragma once
// A UDP relay between clients and one server on the loopback network that drops the copies a test
// chooses. Clients send to front(); the relay forwards from its back socket to the server, and
// whatever the server sends to the back socket goes out of the front socket to the last client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vx::test {

class LossyRelay {
 public:
  enum class Direction { ToServer, ToClient };
  // Called for every datagram with its number in that direction (from 0); true drops it.
  using DropRule = std::function<bool(Direction, std::uint64_t index, std::string_view datagram)>;

  // The first copy of every `n`-th distinct datagram in each direction is lost (n = 5: 20 % of
  // the messages). A repeat is byte for byte the same text and always passes, so every
  // retransmitting transaction completes, however its copies interleave with other traffic.
  static DropRule firstCopyOfEveryNth(std::uint64_t n) {
    struct Seen {
      std::mutex lock;
      std::set<std::string> texts[2];
    };
    auto seen = std::make_shared<Seen>();
    return [n, seen](Direction d, std::uint64_t, std::string_view datagram) {
      std::lock_guard guard(seen->lock);
      std::set<std::string>& texts = seen->texts[d == Direction::ToServer ? 0 : 1];
      if (!texts.insert(std::string(datagram)).second) return false;
      return texts.size() % n == 0;
    };
  }

  LossyRelay(const std::string& host, std::uint16_t serverPort, DropRule drop)
      : front_(openSocket(host)), back_(openSocket(host)), wake_(::eventfd(0, EFD_CLOEXEC)), drop_(std::move(drop)) {
    server_.sin_family = AF_INET;
    server_.sin_port = htons(serverPort);
    ::inet_pton(AF_INET, host.c_str(), &server_.sin_addr);
    thread_ = std::thread([this] { run(); });
  }
  ~LossyRelay() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(front_);
    ::close(back_);
    ::close(wake_);
  }
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  std::uint16_t frontPort() const { return localPort(front_); }
  std::uint64_t forwarded(Direction d) const { return forwarded_[index(d)]; }
  std::uint64_t dropped(Direction d) const { return dropped_[index(d)]; }

 private:
  static int index(Direction d) { return d == Direction::ToServer ? 0 : 1; }

  static int openSocket(const std::string& host) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
  }
  static std::uint16_t localPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

  void run() {
    pollfd fds[3] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}, {wake_, POLLIN, 0}};
    std::vector<char> storage(65535);
    char* buffer = storage.data();
    for (;;) {
      if (::poll(fds, 3, -1) < 0) continue;
      if (fds[2].revents) return;
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(front_, buffer, storage.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n > 0) {
          client_ = from;
          relay(Direction::ToServer, {buffer, static_cast<std::size_t>(n)}, back_, server_);
        }
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::recv(back_, buffer, storage.size(), 0);
        if (n > 0) relay(Direction::ToClient, {buffer, static_cast<std::size_t>(n)}, front_, client_);
      }
    }
  }

  void relay(Direction d, std::string_view datagram, int out, const sockaddr_in& to) {
    std::uint64_t number = forwarded_[index(d)] + dropped_[index(d)];
    if (drop_(d, number, datagram)) {
      ++dropped_[index(d)];
      return;
    }
    ::sendto(out, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ++forwarded_[index(d)];
  }

  int front_;
  int back_;
  int wake_;
  DropRule drop_;
  sockaddr_in server_{};
  sockaddr_in client_{};
  std::atomic<std::uint64_t> forwarded_[2] = {0, 0};
  std::atomic<std::uint64_t> dropped_[2] = {0, 0};
  std::thread thread_;
};

}  // namespace vx::test
