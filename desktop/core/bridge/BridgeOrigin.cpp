/*
 * Decides whether a page may call into the bridge. Only a top-frame page qualifies, and it must
 * either share the service base's http or https scheme, host and port, or be a file under the
 * local data folder. Each URI is split by hand into scheme, host, port and path. The scheme and
 * host are lowered, and a missing port is filled with 443 for https and 80 otherwise.
 */
#include "desktop/core/bridge/BridgeOrigin.hpp"

#include <strings.h>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>

namespace vx::bridge {
namespace {

constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;
constexpr int kMaxPort = 65535;

struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  std::string path;  // still percent-encoded
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An empty port takes the scheme's default; otherwise the whole text must be a number from 1 to
// 65535, so "0" or "80x" fails.
std::optional<int> parsePort(std::string_view text, int fallback) {
  if (text.empty()) return fallback;
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > kMaxPort) return std::nullopt;
  return port;
}

// scheme://host[:port]/path, with no user name or password in the authority.
std::optional<Origin> parseOrigin(std::string_view uri) {
  std::size_t colon = uri.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Origin o;
  o.scheme = lower(uri.substr(0, colon));
  std::string_view rest = uri.substr(colon + 3);
  std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  o.path = authorityEnd == std::string_view::npos ? "/" : std::string(rest.substr(authorityEnd));
  // Authorities that carry user info are refused outright.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  int fallback = o.scheme == "https" ? kHttpsPort : kHttpPort;
  std::size_t portAt = authority.rfind(':');
  bool bracketed = !authority.empty() && authority.front() == '[';
  // The last colon marks a port only outside IPv6 brackets: in "[::1]:8443" the bracket closes
  // before it, while in "[::1]" it does not.
  if (portAt != std::string_view::npos && (!bracketed || authority.find(']') < portAt)) {
    std::optional<int> port = parsePort(authority.substr(portAt + 1), fallback);
    if (!port) return std::nullopt;
    o.port = *port;
    authority = authority.substr(0, portAt);
  } else {
    o.port = fallback;
  }
  o.host = lower(authority);
  return o;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Each percent sign needs two hex digits after it, so a trailing "%4" fails; a decoded NUL
    // byte fails too.
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return std::nullopt;
    char c = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

bool isWebScheme(const std::string& scheme) { return scheme == "https" || scheme == "http"; }

bool sameWebOrigin(const Origin& page, std::string_view base) {
  std::optional<Origin> service = parseOrigin(base);
  return service && isWebScheme(service->scheme) && !service->host.empty() && page.scheme == service->scheme &&
         page.host == service->host && page.port == service->port;
}

// A file of the local data folder itself, after decoding, with no way out of it.
bool insideDataFolder(const Origin& page, const std::string& folder) {
  // The folder must be absolute, and a file URI may name no host other than localhost.
  if (folder.empty() || folder.front() != '/' || (!page.host.empty() && page.host != "localhost")) return false;
  std::string_view path = page.path;
  path = path.substr(0, path.find_first_of("?#"));
  std::optional<std::string> decoded = percentDecode(path);
  if (!decoded) return false;
  std::filesystem::path file(*decoded);
  // A ".." component is refused even where it would normalize back inside the folder.
  for (const auto& part : file) {
    if (part == "..") return false;
  }
  std::filesystem::path root = std::filesystem::path(folder).lexically_normal();
  std::filesystem::path relative = file.lexically_normal().lexically_relative(root);
  // With folder "/data", "/data/p.html" yields "p.html" and passes; "/other/p.html" yields
  // "../other/p.html" and "/data" itself yields ".", and both are refused.
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

}  // namespace

bool mayUseBridge(std::string_view pageUri, bool topFrame, const BridgeOrigins& allowed) {
  if (!topFrame) return false;
  std::optional<Origin> page = parseOrigin(pageUri);
  if (!page) return false;
  if (isWebScheme(page->scheme)) return sameWebOrigin(*page, allowed.serviceBase);
  if (page->scheme == "file") return insideDataFolder(*page, allowed.localDataDir);
  return false;
}

}  // namespace vx::bridge
