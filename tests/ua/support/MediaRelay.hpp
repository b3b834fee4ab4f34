#pragma once
// A relay in the middle of a call's media on loopback, where the test sees every datagram as it
// crossed: each side's RTP ports are mirrored on a relay address of its own (on the same ports, or
// others for a side that holds its ports on every address), which the signalling announces in its
// place (the proxy rewrites the SDP). What comes to side A's mirror goes on to A from B's mirror
// of the sender's port, and back the same way, so each side sees the other where it was signalled.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {

struct RelayedSide {
  std::string address;       // where the side really is
  std::string relayAddress;  // where the signalling says it is
  std::uint16_t firstPort = 0;  // its RTP and RTCP ports: [firstPort, firstPort + count)
  std::uint16_t relayFirstPort = 0;  // their mirrors' ports, in the same order
};

class MediaRelay {
 public:
  MediaRelay(RelayedSide a, RelayedSide b, int count) : sides_{std::move(a), std::move(b)}, count_(count) {
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < count; ++i) {
        int fd = bindUdp(sides_[side].relayAddress, sides_[side].relayFirstPort + i);
        if (fd < 0) return;
        mirrors_[side].push_back(fd);
      }
    }
    ok_ = true;
    thread_ = std::thread([this] { run(); });
  }
  ~MediaRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& side : mirrors_)
      for (int fd : side) ::close(fd);
  }
  MediaRelay(const MediaRelay&) = delete;
  MediaRelay& operator=(const MediaRelay&) = delete;

  bool ok() const { return ok_; }
  // The datagrams side `from` (0 or 1) sent, in order.
  std::vector<std::vector<std::uint8_t>> sentBy(int from) {
    std::lock_guard lock(mutex_);
    return sent_[from];
  }

 private:
  static int bindUdp(const std::string& address, int port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = socketAddress(address, port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  static sockaddr_in socketAddress(const std::string& address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
  }

  void run() {
    std::vector<pollfd> polled;
    for (int side = 0; side < 2; ++side)
      for (int fd : mirrors_[side]) polled.push_back({fd, POLLIN, 0});
    std::vector<std::uint8_t> buffer(65536);
    while (!stop_) {
      if (::poll(polled.data(), polled.size(), 50) <= 0) continue;
      for (std::size_t i = 0; i < polled.size(); ++i) {
        if (!(polled[i].revents & POLLIN)) continue;
        const int to = static_cast<int>(i) / count_;  // the side this mirror stands for, and its port
        const int port = sides_[to].firstPort + static_cast<int>(i) % count_;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        ssize_t n = ::recvfrom(polled[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0) continue;
        forward(1 - to, ntohs(from.sin_port), to, port, buffer.data(), static_cast<std::size_t>(n));
      }
    }
  }
  // From side `from`'s port to side `to`'s port, sent from `from`'s mirror of its port.
  void forward(int from, int fromPort, int to, int toPort, const std::uint8_t* data, std::size_t size) {
    const int index = fromPort - sides_[from].firstPort;
    if (index < 0 || index >= count_) return;  // not the peer's media
    {
      std::lock_guard lock(mutex_);
      sent_[from].emplace_back(data, data + size);
    }
    sockaddr_in target = socketAddress(sides_[to].address, toPort);
    ::sendto(mirrors_[from][index], data, size, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
  }

  RelayedSide sides_[2];
  int count_;
  std::vector<int> mirrors_[2];
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> sent_[2];
};

}  // namespace vx::test
