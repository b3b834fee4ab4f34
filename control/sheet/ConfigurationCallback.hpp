#pragma once
// How the sheet and its pages ask the control for live state: a code and a data pointer, true
// when the answer is valid (false whenever the control is not initialized).
#include <cstdint>
#include <functional>

#include "transport/udp/HostAddress.hpp"

namespace vx {

using ConfigurationCallback = std::function<bool(int code, void* data)>;

// The record code 3 fills.
struct NetworkStatus {
  static constexpr std::uint32_t kDirect = 0;     // direct internet access
  static constexpr std::uint32_t kStaticNat = 1;  // statically configured NAT
  static constexpr std::uint32_t kUnanswered = 0xFFFFFFFF;  // nobody filled the record
  std::uint32_t kind = kUnanswered;
  HostAddress local;
  HostAddress publicAddress;
};

}  // namespace vx
