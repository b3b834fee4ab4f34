/*
 * Wraps one IPv4 UDP socket; the nested Socket owns the descriptor, so it closes with the stack.
 * The constructor creates the socket, picks the local address, and then, depending on the mode,
 * binds through bindRange and stores the remote address. sendTo and setDestination serialize on
 * sendLock_, because a send first writes remoteAddress_ and then sends to it. receiveFrom takes no
 * lock and may block in another thread until shutdown wakes it. ICMP reports that IP_RECVERR
 * queues are read off the error queue both after a failed send and after a failed receive.
 */
#include "transport/udp/UdpStack.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "runtime/log/Assert.hpp"
#include "runtime/log/Log.hpp"
#include "runtime/log/LogLazy.hpp"
#include "transport/udp/UdpLimits.hpp"

namespace vx {
namespace {

using udp::kLogChannel;

// The first bytes of a datagram as a printable C text for a log line.
std::string logCopy(const char* data, std::size_t length) {
  // The copy passes through c_str into a new string, so the logged text ends at the first zero
  // byte as well as after kLogCopyBytes bytes.
  return std::string(data, std::min(length, udp::kLogCopyBytes)).c_str();
}

HostAddress addressOf(const sockaddr_in& socketAddress) {
  return HostAddress(socketAddress.sin_addr.s_addr, ntohs(socketAddress.sin_port));
}

// The ports a range search tries, in the order it tries them.
std::vector<std::uint16_t> candidatePorts(int minimum, int maximum, int step, bool randomOrder) {
  std::vector<std::uint16_t> ports;
  // For 5060..5066 with step 2 this gives 5060, 5062, 5064, 5066. The int counter reaches 65536
  // and stops when maximum is 65535, where a 16-bit counter would wrap to 0 and never end.
  for (int port = minimum; port <= maximum; port += step) ports.push_back(static_cast<std::uint16_t>(port));
  if (randomOrder) {
    // Seeded from the steady clock, so the order changes from run to run.
    auto seed = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937 generator(seed);
    std::shuffle(ports.begin(), ports.end(), generator);
  }
  return ports;
}

}  // namespace

// A failed socket() leaves fd_ negative; the UdpStack constructor checks for that and throws.
UdpStack::Socket::Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)) {}

UdpStack::Socket::~Socket() { close(); }

void UdpStack::Socket::close() {
  // Setting fd_ to -1 means a destructor that runs after an explicit close does not close the
  // descriptor a second time.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

UdpStack::UdpStack(const HostAddress* remote, const HostAddress* local, UdpStackMode mode, bool reuseAddress,
                   int parity)
    : mode_(mode) {
  // The same lock that shutdown and the destructor take, held through the whole setup.
  std::lock_guard<std::mutex> setup(setupLock_);
  if (socket_.fd() < 0) {
    Log(kLogChannel, LOG_ERROR, "UdpStack error during socket creation: %li", static_cast<long>(errno));
    throw UdpStackExceptionInvalidAddress();
  }
  Log(kLogChannel, LOG_TRACE, "UdpStack socketFd = %d", socket_.fd());
  const int on = 1;
  if (reuseAddress && ::setsockopt(socket_.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    Log(kLogChannel, LOG_ERROR, "setsockopt error SO_REUSEADDR :%li", static_cast<long>(errno));
  }
  // Without it Linux keeps ICMP errors away from an unconnected socket, and a refused peer
  // would go unnoticed.
  ::setsockopt(socket_.fd(), IPPROTO_IP, IP_RECVERR, &on, sizeof on);

  // INADDR_ANY unless a local address is given and resolves. A copy is resolved because local is
  // const.
  localAddress_.sin_family = AF_INET;
  localAddress_.sin_addr.s_addr = htonl(INADDR_ANY);
  if (local != nullptr) {
    HostAddress copy = *local;
    if (copy.resolve()) localAddress_.sin_addr.s_addr = copy.getIpV4();
  }
  remoteAddress_.sin_family = AF_INET;
  // Gives a printable local text with port 0 for the modes that never bind.
  updateLocalPrintable();

  HostAddress destination = remote != nullptr ? *remote : HostAddress();
  switch (mode) {
    case UDP_INACTIVE:
      if (remote != nullptr) {
        Log(kLogChannel, LOG_INFO, "Udp stack is inactive");
        Log(kLogChannel, LOG_ERROR, "desHost is saved for future use.");
      }
      break;
    case UDP_SENDONLY:
      // A send-only stack never binds here; the kernel picks its port at the first sendto.
      if (remote != nullptr) storeDestination(destination);
      break;
    case UDP_RECVONLY:
      // A receive-only stack binds only when no remote is given.
      if (remote != nullptr) {
        Log(kLogChannel, LOG_ERROR, "recvonly Udp stack, desHost is saved for future use.");
      } else {
        bindRange(local, parity);
      }
      break;
    case UDP_SENDRECV:
      // Binding comes first, so a failed bind throws before any destination is stored.
      bindRange(local, parity);
      if (remote != nullptr) storeDestination(destination);
      break;
    default:
      Log(kLogChannel, LOG_ERROR, "undefined mode for udp stack");
      break;
  }
}

UdpStack::~UdpStack() {
  std::lock_guard<std::mutex> setup(setupLock_);
  socket_.close();
}

void UdpStack::bindRange(const HostAddress* local, int parity) {
  // Port and upper port both 0 search 1024 to 65535, a port alone is the only candidate, and an
  // upper port alone searches from 1024 up to it.
  int minimum = local != nullptr ? local->getPort() : 0;
  int maximum = local != nullptr ? local->getUpperPort() : 0;
  bool randomOrder = local != nullptr && local->isRandomOrder();
  if (minimum == 0 && maximum == 0) {
    minimum = udp::kAnyPortFirst;
    maximum = udp::kAnyPortLast;
  } else if (maximum == 0) {
    maximum = minimum;
  } else if (minimum == 0) {
    VX_ASSERT(minimum != 0);  // an upper port needs a lower one
    minimum = udp::kAnyPortFirst;
  }
  int step = 1;
  if (parity == kParityEven || parity == kParityOdd) {
    // Moves minimum to the first port of the wanted parity: even with minimum 1025 starts at 1026,
    // and odd with 5060 starts at 5061. A step of 2 then keeps that parity.
    if ((parity == kParityEven) == (minimum % 2 != 0)) ++minimum;
    step = 2;
  }
  // Ports are tried in order. EADDRINUSE moves on to the next one, and any other bind error stops
  // the search at once with UdpStackExceptionInvalidAddress.
  for (std::uint16_t port : candidatePorts(minimum, maximum, step, randomOrder)) {
    localPort_ = port;
    localAddress_.sin_port = htons(port);
    Log(kLogChannel, LOG_TRACE, "Udp bind() fd = %hu, addr = %s, port = %hu",
        static_cast<unsigned short>(socket_.fd()), HostAddress::toDotted(localAddress_.sin_addr.s_addr).text(), port);
    if (::bind(socket_.fd(), reinterpret_cast<const sockaddr*>(&localAddress_), sizeof localAddress_) == 0) {
      // Refreshed only after a successful bind, so the text names the port actually held.
      updateLocalPrintable();
      return;
    }
    if (errno != EADDRINUSE) {
      Log(kLogChannel, LOG_ERROR, "UdpStack error during socket bind: %li", static_cast<long>(errno));
      localPort_ = 0;
      localAddress_.sin_port = 0;
      throw UdpStackExceptionInvalidAddress();
    }
  }
  // Reached when every candidate was busy, or when the range held none, for example port 5061
  // alone with even parity.
  localPort_ = 0;
  localAddress_.sin_port = 0;
  Log(kLogChannel, LOG_ERROR, "UdpStack all ports in range: %hu to %hu are in use",
      static_cast<unsigned short>(minimum), static_cast<unsigned short>(maximum));
  throw UdpStackExceptionPortsInUse();
}

void UdpStack::updateLocalPrintable() {
  localPrintable_ = HostAddress::toDotted(localAddress_.sin_addr.s_addr) + ":" + Data(static_cast<int>(localPort_));
}

void UdpStack::setDestination(HostAddress& destination) {
  // sendLock_ keeps a destination change from landing between another thread's storeDestination
  // and its sendto.
  std::lock_guard<std::mutex> send(sendLock_);
  storeDestination(destination);
}

void UdpStack::storeDestination(HostAddress& destination) {
  // In modes that cannot send, remoteAddress_ keeps its previous value.
  if (mode_ == UDP_RECVONLY || mode_ == UDP_INACTIVE) {
    Log(kLogChannel, LOG_ERROR, "The UdpStack is recvonly or inactive.");
    return;
  }
  // An unresolvable destination stores kUnresolved as the address.
  remoteAddress_.sin_addr.s_addr = destination.getIpV4();
  remoteAddress_.sin_port = htons(destination.getPort());
}

int UdpStack::sendTo(const char* data, std::size_t length, HostAddress& destination) {
  // Refused modes return kSendDone, the same code as a success; only the log tells them apart.
  if (mode_ == UDP_RECVONLY || mode_ == UDP_INACTIVE) {
    Log(kLogChannel, LOG_ERROR, "The stack is not capable to transmit. ");
    return kSendDone;
  }
  bool usable = data != nullptr && length >= 1;
  VX_ASSERT(usable);
  bool addressed = destination.getIpV4() != HostAddress::kUnresolved && destination.getPort() != 0;
  VX_ASSERT(addressed);
  // The early return keeps an empty buffer or an unaddressed destination away from sendto,
  // whatever VX_ASSERT does.
  if (!usable || !addressed) return kSendDone;

  std::lock_guard<std::mutex> send(sendLock_);
  // The lock stays held through sendOnce, so the datagram goes to this destination.
  storeDestination(destination);
  VX_LOG(kLogChannel, LOG_TRACE, "[%s] >>> [%s] (%d) [%s]", localPrintable_.text(), destination.getPrintable().text(),
         static_cast<int>(length), logCopy(data, length).c_str());
  int error = 0;
  ssize_t sent = sendOnce(data, length, error);
  // An ICMP report queued for an earlier send fails whichever send comes next. It counts only
  // when it is about this destination; otherwise this datagram goes out after all.
  for (int retry = 0; sent < 0 && isIcmpReport(error) && !drainIcmpReports(&remoteAddress_) &&
                      retry < udp::kSendRetriesAfterIcmp;
       ++retry) {
    // Retries at most kSendRetriesAfterIcmp times, and only while the failure is an ICMP error and
    // no drained report named remoteAddress_. A report naming this destination ends the loop, and
    // its error becomes the result.
    sent = sendOnce(data, length, error);
  }
  if (sent < 0) return sendResultOf(error);
  // A short send is only logged; it still returns kSendDone and leaves the counters unchanged.
  if (static_cast<std::size_t>(sent) == length) {
    bytesSent_ += length;
    ++packetsSent_;
  } else {
    Log(kLogChannel, LOG_ERROR, "UdpStack error during transmit: Asked to transmit %li bytes but only sent %li",
        static_cast<long>(length), static_cast<long>(sent));
  }
  return kSendDone;
}

ssize_t UdpStack::sendOnce(const char* data, std::size_t length, int& error) {
  ssize_t sent;
  do {
    // MSG_NOSIGNAL keeps a send error from raising SIGPIPE, and an EINTR repeats the call.
    sent = ::sendto(socket_.fd(), data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&remoteAddress_),
                    sizeof remoteAddress_);
  } while (sent < 0 && errno == EINTR);
  // errno is copied at once, before logging or any other call can overwrite it.
  if (sent < 0) error = errno;
  return sent;
}

int UdpStack::sendResultOf(int error) {
  // EHOSTUNREACH and ENETUNREACH both give kSendNoRoute; any errno not listed gives kSendDone.
  switch (error) {
    case ECONNREFUSED:
      Log(kLogChannel, LOG_ERROR, "UdpStack error during transmit: Connection refused by destination host");
      return kSendRefused;
    case EHOSTDOWN:
      Log(kLogChannel, LOG_ERROR, "UdpStack error during transmit: Destination host is down");
      return kSendHostDown;
    case EHOSTUNREACH:
    case ENETUNREACH:
      Log(kLogChannel, LOG_ERROR, "UdpStack error during transmit: No route to the destination host");
      return kSendNoRoute;
    default:
      Log(kLogChannel, LOG_ERROR, "UdpStack error during transmit: %li", static_cast<long>(error));
      return kSendDone;
  }
}

int UdpStack::receiveFrom(char* buffer, std::size_t size, HostAddress* sender) {
  if (mode_ == UDP_SENDONLY || mode_ == UDP_INACTIVE) {
    Log(kLogChannel, LOG_ERROR, "The stack is not capable to receive. ");
    return kReceiveFailed;
  }
  sockaddr_in source{};
  socklen_t sourceLength = sizeof source;
  ssize_t received;
  do {
    // Checked before each attempt, including after an EINTR, so a signal during shutdown does not
    // block again.
    if (shutDown_) return kReceiveFailed;
    // MSG_TRUNC makes the result the datagram's real length, so a cut datagram can be told.
    received = ::recvfrom(socket_.fd(), buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&source), &sourceLength);
  } while (received < 0 && errno == EINTR);
  // A recvfrom woken by shutdown returns kReceiveFailed here, whatever it read.
  if (shutDown_) return kReceiveFailed;
  if (received < 0) return receiveFailureOf(errno);

  HostAddress from = addressOf(source);
  // With MSG_TRUNC, a 2000-byte datagram read into a 1500-byte buffer returns 2000, which is above
  // size. It is dropped as kReceiveTooLarge, and sender stays untouched.
  if (static_cast<std::size_t>(received) > size) {
    Log(kLogChannel, LOG_WARNING, "UdpStack dropped a datagram of %zd bytes from %s: the buffer holds %zu", received,
        from.getPrintable().text(), size);
    return kReceiveTooLarge;
  }
  if (sender != nullptr) *sender = from;
  VX_LOG(kLogChannel, LOG_TRACE, "[%s] <<< [%s:%lu] (%d) [%s]", localPrintable_.text(), from.getIpName().text(),
         static_cast<unsigned long>(from.getPort()), static_cast<int>(received),
         logCopy(buffer, static_cast<std::size_t>(received)).c_str());
  // Only datagrams handed to the caller are counted.
  bytesReceived_ += static_cast<std::uint64_t>(received);
  ++packetsReceived_;
  return static_cast<int>(received);
}

int UdpStack::receiveFailureOf(int error) {
  // An ICMP report for an earlier send: the socket itself is fine.
  if (isIcmpReport(error)) {
    // The queued reports are read away so they stop filling the receive buffer; the caller may
    // keep receiving after kReceiveIcmp.
    drainIcmpReports(nullptr);
    Log(kLogChannel, LOG_ERROR, "UdpStack error during receive, ICMP received");
    return kReceiveIcmp;
  }
  Log(kLogChannel, LOG_ERROR, "UdpStack error during receive: %li", static_cast<long>(error));
  return kReceiveFailed;
}

bool UdpStack::isIcmpReport(int error) {
  // sendResultOf gives its own codes to these same four errors.
  return error == ECONNREFUSED || error == EHOSTUNREACH || error == EHOSTDOWN || error == ENETUNREACH;
}

// The ICMP reports queued by IP_RECVERR count against the receive buffer; read them away. Each
// names the destination of the datagram it reports on.
bool UdpStack::drainIcmpReports(const sockaddr_in* about) {
  bool aboutIt = false;
  char control[512];
  for (;;) {
    sockaddr_in offender{};
    msghdr message{};
    message.msg_name = &offender;
    message.msg_namelen = sizeof offender;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_DONTWAIT ends the loop when the queue is empty instead of blocking.
    if (::recvmsg(socket_.fd(), &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return aboutIt;
    // With about null, as on the receive path, nothing matches and the queue is simply emptied.
    aboutIt = aboutIt || (about != nullptr && offender.sin_addr.s_addr == about->sin_addr.s_addr &&
                          offender.sin_port == about->sin_port);
  }
}

void UdpStack::shutdown() {
  std::lock_guard<std::mutex> setup(setupLock_);
  // Set before the socket is shut down, so the woken reader sees it when it checks after recvfrom.
  shutDown_ = true;
  // On an unbound UDP socket this reports ENOTCONN but still wakes a blocked reader.
  ::shutdown(socket_.fd(), SHUT_RDWR);
}

}  // namespace vx
