#pragma once
// The service host: where both accounts send everything. Built in (VX_SERVICE_HOST at build
// time), and overridden at run time by the environment variable of the same name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

struct ServiceHost {
  std::string host;
  std::uint16_t port = 0;  // 0: not given, SRV may choose it (5060 otherwise)
};

inline constexpr const char* kServiceHostVariable = "VX_SERVICE_HOST";

// Reads "HOST" or "HOST:PORT" (port 1 to 65535); nothing for text that is neither.
std::optional<ServiceHost> parseServiceHost(std::string_view text);

// The environment's value when it is set and valid, else the built-in host.
ServiceHost currentServiceHost();

}  // namespace vx
