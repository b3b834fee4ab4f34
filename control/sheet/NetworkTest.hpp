#pragma once
// The network page's test: which local address and signalling port the phone would use, whether
// that port can be bound, and what address the far side would see.
#include <cstdint>
#include <string>

namespace vx {

struct NetworkTestInput {
  std::uint32_t address;  // the configured adapter's address, network order; 0 none usable
  std::uint16_t port;     // the SIP port, 0 any free one
  bool hasNat;
  std::string natExternalAddress;  // dotted
};

struct NetworkTestResult {
  enum class Outcome { Bound, PortInUse, InvalidAdapter } outcome;
  std::uint32_t kind;      // NetworkStatus kinds
  std::string local;       // "address:port"
  std::string publicSide;  // "address:port"
};

// Binds a UDP socket as the phone would, notes the port bound and closes it. Blocking only as
// long as a bind: yet it runs off the sheet's thread, so a slow system never freezes the sheet.
NetworkTestResult RunNetworkTest(const NetworkTestInput& input);

}  // namespace vx
