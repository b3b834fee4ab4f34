/*
 * Runs the network page's test by binding a UDP socket to the configured address and port. It
 * reads back the port the system chose, closes the socket, and reports the outcome along with the
 * local address:port and the address:port the far side would see.
 */
#include "control/sheet/NetworkTest.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vx {
namespace {

// The address is in network order, as inet_ntop expects inside an in_addr.
std::string dotted(std::uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{address};
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

}  // namespace

NetworkTestResult RunNetworkTest(const NetworkTestInput& input) {
  // InvalidAdapter is the default, so an address of 0 or a failed socket() returns it with empty
  // address strings.
  NetworkTestResult result{NetworkTestResult::Outcome::InvalidAdapter, 0, {}, {}};
  if (input.address == 0) return result;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return result;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = input.address;
  local.sin_port = htons(input.port);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  // errno is saved at once because getsockname and close may overwrite it.
  int error = errno;
  socklen_t length = sizeof local;
  // With port 0 the system picks a free port, and getsockname reads back which one it picked.
  if (bound == 0) ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  ::close(fd);
  std::uint16_t port = bound == 0 ? ntohs(local.sin_port) : input.port;
  result.local = dotted(input.address) + ":" + std::to_string(port);
  if (bound != 0) {
    // Only EADDRINUSE and EACCES count as the port being taken. Any other bind error is reported
    // as an unusable adapter.
    result.outcome = error == EADDRINUSE || error == EACCES ? NetworkTestResult::Outcome::PortInUse
                                                             : NetworkTestResult::Outcome::InvalidAdapter;
    return result;
  }
  result.outcome = NetworkTestResult::Outcome::Bound;
  result.kind = input.hasNat ? 1 : 0;
  // Behind NAT the far side sees the external address with the same port. Without NAT it sees the
  // local pair.
  result.publicSide = input.hasNat ? input.natExternalAddress + ":" + std::to_string(port) : result.local;
  return result;
}

}  // namespace vx
