/*
 * Turns a service URL into its host part and base URL. The scheme is stripped, one trailing slash
 * is dropped, and what remains must pass a port and character check. resolveServiceAddress() tries
 * the environment value before the built-in one.
 */
#include "desktop/core/reach/ServiceAddress.hpp"

#include "desktop/core/text/Numbers.hpp"

namespace vx::desktop {

namespace {

bool validHostPort(std::string_view hostPort) {
  if (hostPort.empty()) return false;
  std::string_view host = hostPort;
  std::size_t colon = hostPort.rfind(':');
  // A port is split off only when the text has no ']'. With one, the whole text is checked as host
  // characters. Example: "example.com:8443" gives host "example.com" and port 8443, while port 0
  // or 70000 is refused.
  if (colon != std::string_view::npos && hostPort.find(']') == std::string_view::npos) {
    host = hostPort.substr(0, colon);
    std::optional<long long> port = parseInt(hostPort.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535) return false;
  }
  if (host.empty()) return false;
  // '/', '@', '?' and '#' are not allowed, which refuses a path, user part, query or fragment.
  for (char c : host) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '-' || c == '[' || c == ']' || c == ':';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

std::optional<ServiceAddress> parseServiceUrl(std::string_view url) {
  std::string_view scheme;
  for (std::string_view candidate : {std::string_view("https://"), std::string_view("http://")}) {
    if (url.starts_with(candidate)) scheme = candidate;
  }
  if (scheme.empty()) return std::nullopt;
  std::string_view hostPort = url.substr(scheme.size());
  if (hostPort.ends_with('/')) hostPort.remove_suffix(1);
  if (!validHostPort(hostPort)) return std::nullopt;
  return ServiceAddress{std::string(hostPort), std::string(scheme) + std::string(hostPort)};
}

ServiceAddress resolveServiceAddress(const char* environmentValue, std::string_view builtIn) {
  if (environmentValue && *environmentValue) {
    if (std::optional<ServiceAddress> address = parseServiceUrl(environmentValue)) return *address;
  }
  if (std::optional<ServiceAddress> address = parseServiceUrl(builtIn)) return *address;
  // Both URLs refused: the host and base URL are empty.
  return {};
}

}  // namespace vx::desktop
