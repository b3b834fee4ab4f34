#pragma once
// UdpStack: one UDP socket, bound to a port out of a configured range, that sends to and
// receives from one peer at a time. One thread may block in receiveFrom while another sends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include <netinet/in.h>
#include <sys/types.h>

#include "sip/data/Data.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

enum UdpStackMode {
  UDP_INACTIVE = 0,
  UDP_SENDONLY = 1,
  UDP_RECVONLY = 2,
  UDP_SENDRECV = 3,
};

class UdpStackException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The socket could not be made, or bind failed for another reason than a port in use.
class UdpStackExceptionInvalidAddress : public UdpStackException {
 public:
  UdpStackExceptionInvalidAddress() : UdpStackException("UDP socket cannot be created or bound") {}
};
// Every port of the range is taken.
class UdpStackExceptionPortsInUse : public UdpStackException {
 public:
  UdpStackExceptionPortsInUse() : UdpStackException("all UDP ports of the range are in use") {}
};

class UdpStack {
 public:
  // Which ports a range search may take.
  static constexpr int kParityAny = 0;
  static constexpr int kParityEven = 1;
  static constexpr int kParityOdd = 2;

  // Results of sendTo.
  static constexpr int kSendDone = 0;  // sent, or failed for a reason without a code of its own
  static constexpr int kSendRefused = 1;
  static constexpr int kSendHostDown = 2;
  static constexpr int kSendNoRoute = 3;

  // Results of receiveFrom below 1. Only kReceiveFailed means the stack cannot receive any more.
  static constexpr int kReceiveFailed = -1;  // cannot receive (mode, shut down, socket error)
  static constexpr int kReceiveIcmp = -2;    // an ICMP error came back for an earlier send
  static constexpr int kReceiveTooLarge = -3;  // a datagram longer than the buffer was dropped

  // Binds (receive-only without a remote, and send-and-receive) a port out of the local
  // address's range: its port to its upper port, 1024 to 65535 when both are 0, in random order
  // when it says so. Throws UdpStackExceptionInvalidAddress or UdpStackExceptionPortsInUse.
  UdpStack(const HostAddress* remote = nullptr, const HostAddress* local = nullptr, UdpStackMode mode = UDP_SENDRECV,
           bool reuseAddress = false, int parity = kParityAny);
  virtual ~UdpStack();
  UdpStack(const UdpStack&) = delete;
  UdpStack& operator=(const UdpStack&) = delete;

  void setDestination(HostAddress& destination);
  // Sends the whole buffer to `destination`; one of the kSend results.
  int sendTo(const char* data, std::size_t length, HostAddress& destination);
  // Receives one datagram into `buffer`; its length, or a kReceive result. `sender`, when given,
  // becomes the datagram's source, built from its number (getIpName() gives the dotted text).
  // A buffer of udp::kMaxDatagramBytes never gives kReceiveTooLarge.
  int receiveFrom(char* buffer, std::size_t size, HostAddress* sender);
  // Wakes a receiveFrom blocked in another thread; from then on every receive gives kReceiveFailed.
  // The stack must still outlive that receiving thread.
  void shutdown();

  UdpStackMode getMode() const { return mode_; }
  std::uint16_t getLocalPort() const { return localPort_; }
  // "ip:port" of the bound socket.
  const Data& getLocalPrintable() const { return localPrintable_; }
  std::uint64_t getBytesSent() const { return bytesSent_; }
  std::uint64_t getBytesReceived() const { return bytesReceived_; }
  std::uint64_t getPacketsSent() const { return packetsSent_; }
  std::uint64_t getPacketsReceived() const { return packetsReceived_; }

 private:
  class Socket {
   public:
    Socket();
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }
    void close();

   private:
    int fd_;
  };

  void bindRange(const HostAddress* local, int parity);
  void storeDestination(HostAddress& destination);  // sendLock_ held
  ssize_t sendOnce(const char* data, std::size_t length, int& error);  // sendLock_ held
  int sendResultOf(int error);
  int receiveFailureOf(int error);
  static bool isIcmpReport(int error);
  // Reads every queued ICMP report; true when one was about `about`.
  bool drainIcmpReports(const sockaddr_in* about);
  void updateLocalPrintable();

  const UdpStackMode mode_;
  std::uint16_t localPort_ = 0;  // written while constructing only
  Data localPrintable_;          // written while constructing only
  std::atomic<std::uint64_t> bytesSent_{0};
  std::atomic<std::uint64_t> bytesReceived_{0};
  std::atomic<std::uint64_t> packetsSent_{0};
  std::atomic<std::uint64_t> packetsReceived_{0};
  std::atomic<bool> shutDown_{false};

  std::mutex setupLock_;  // guards socket_ while it is set up, shut down and closed
  Socket socket_;
  sockaddr_in localAddress_{};
  std::mutex sendLock_;  // guards remoteAddress_: setting the destination and sending are one step
  sockaddr_in remoteAddress_{};
};

}  // namespace vx
