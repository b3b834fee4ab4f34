#pragma once
// HostAddress: an IPv4 address and port, with an optional upper port when it names a range of
// local ports to bind. Built from text ("user@host:port-upper") or from a number; names are
// looked up on first use and again on the next use when the lookup failed.
//
// A value type: copy it freely, but give each thread its own copy, since resolving fills it in.
#include <cstdint>
#include <string_view>

#include "sip/data/Data.hpp"

namespace vx {

class HostAddress {
 public:
  // The value of an address that cannot be resolved.
  static constexpr std::uint32_t kUnresolved = 0xFFFFFFFFu;

  HostAddress() = default;
  // An empty host means this machine.
  explicit HostAddress(const Data& text, std::uint16_t defaultPort = 0, std::uint16_t defaultUpperPort = 0);
  // `address` in network byte order.
  HostAddress(std::uint32_t address, std::uint16_t port, std::uint16_t upperPort = 0);

  void setPort(std::uint16_t port);
  std::uint16_t getPort() const { return port_; }
  std::uint16_t getUpperPort() const { return upperPort_; }
  bool isPortDefaulted() const { return portDefaulted_; }
  bool isRandomOrder() const { return randomOrder_; }
  void setRandomOrder(bool random) { randomOrder_ = random; }

  // Reads a dotted address first, and asks the system resolver only for a name.
  bool resolve();
  bool isResolved() const { return resolved_; }
  // Network byte order; kUnresolved when the host cannot be resolved.
  std::uint32_t getIpV4();
  // Dotted text when resolvable, else the host as supplied.
  Data getIpName();
  const Data& getHostName() const { return hostName_; }
  const Data& getSourceText() const { return sourceText_; }
  // "ip:port", with "-upper" when there is an upper port.
  Data getPrintable();

  // Both sides are resolved first; address, port and upper port must match.
  bool equals(HostAddress& other);

  // Reads four decimal parts below 256 (square brackets around them are dropped) into
  // `address` (network order). Never looks anything up.
  static bool parseDotted(std::string_view text, std::uint32_t& address);
  static Data toDotted(std::uint32_t address);
  // True when both texts are dotted addresses of the same value. A name never matches, and is
  // never looked up, so threads that must not block on DNS can compare hosts.
  static bool isSameNumericHost(std::string_view a, std::string_view b);

 private:
  std::uint32_t address_ = 0;  // network byte order, valid when resolved_
  std::uint16_t port_ = 0;
  std::uint16_t upperPort_ = 0;
  bool randomOrder_ = false;
  Data hostName_;
  Data sourceText_;
  bool portDefaulted_ = true;
  bool resolved_ = false;
};

}  // namespace vx
