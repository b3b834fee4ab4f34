#pragma once
// The network status the user agent gives the configuration pages (query code 3): whether the
// configured NAT is in use, and account 0's local and public addresses.
#include <cstdint>

#include "transport/udp/HostAddress.hpp"

namespace vx {

struct NetworkStatus {
  static constexpr std::uint32_t kDirect = 0;     // direct internet access
  static constexpr std::uint32_t kStaticNat = 1;  // statically configured NAT
  static constexpr std::uint32_t kUnanswered = 0xFFFFFFFF;  // nobody filled the record
  std::uint32_t kind = kUnanswered;
  HostAddress local;
  HostAddress publicAddress;
};

}  // namespace vx
