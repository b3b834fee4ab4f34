/*
 * Decides where the accounts send their requests. parseServiceHost() checks "HOST" or "HOST:PORT"
 * text. currentServiceHost() prefers the environment variable over the value fixed at build time,
 * and logs a warning and falls back when the variable holds invalid text.
 */
#include "ua/agent/ServiceHost.hpp"

#include <charconv>
#include <cstdlib>

#include "runtime/log/Log.hpp"

#ifndef VX_SERVICE_HOST_BUILTIN
#error "VX_SERVICE_HOST_BUILTIN must be set by the build"
#endif

namespace vx {

std::optional<ServiceHost> parseServiceHost(std::string_view text) {
  ServiceHost result;
  // The last colon splits host from port; without a colon the whole text is the host and the port
  // stays 0.
  std::size_t colon = text.rfind(':');
  std::string_view host = text.substr(0, colon);
  if (colon != std::string_view::npos) {
    std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The port must be all digits and within 1 to 65535: "sip.host:5061" gives 5061, while "h:",
    // "h:0", "h:5x" and "h:70000" are refused.
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
    result.port = static_cast<std::uint16_t>(value);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    // Only letters, digits, dots and hyphens pass, so a bracketed IPv6 literal or any further
    // colon is refused.
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!allowed) return std::nullopt;
  }
  result.host = host;
  return result;
}

ServiceHost currentServiceHost() {
  // A variable that is set but empty counts as not set.
  if (const char* value = std::getenv(kServiceHostVariable); value && *value) {
    if (auto parsed = parseServiceHost(value)) return *parsed;
    Log("SIP", LOG_WARNING, "Ignoring %s=%s: not HOST[:PORT]", kServiceHostVariable, value);
  }
  // The built-in text is dereferenced without a check, so it must itself parse.
  return *parseServiceHost(VX_SERVICE_HOST_BUILTIN);
}

}  // namespace vx
