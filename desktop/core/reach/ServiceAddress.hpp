#pragma once
// Where the service lives: its host and the base URL every page address starts with.
#include <optional>
#include <string>
#include <string_view>

namespace vx::desktop {

struct ServiceAddress {
  std::string host;     // host[:port] as written in the URL
  std::string baseUrl;  // scheme://host[:port], no trailing slash
};

// Accepts "https://host[:port]" or "http://host[:port]" with an optional trailing "/"; a path,
// user part, query, fragment or blank is refused.
std::optional<ServiceAddress> parseServiceUrl(std::string_view url);
// The environment's override when it parses, else the built-in URL.
ServiceAddress resolveServiceAddress(const char* environmentValue, std::string_view builtIn);

}  // namespace vx::desktop
