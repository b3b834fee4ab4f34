#include "transport/udp/HostAddress.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/log/Log.hpp"
#include "transport/udp/UdpLimits.hpp"

namespace vx {
namespace {

// The largest value readPort accepts; a run of digits above it yields 0, the same result as no
// digits at all.
constexpr std::uint32_t kMaxPortValue = 0xFFFF;

// This machine's name, read once: an empty host means the local machine.
const Data& localHostName() {
  static const Data name = [] {
    char buffer[udp::kHostNameBuffer] = {};
    // One byte less than the zeroed buffer is passed, so the last byte stays zero and the name is
    // terminated even when gethostname cuts it. A failure caches an empty name for as long as the
    // process runs.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return Data();
    return Data(buffer);
  }();
  return name;
}

// Leading decimal digits as a port; 0 when there are none or the value is not a port.
std::uint16_t readPort(std::string_view text) {
  // Stops at the first non-digit, so "5060-5070" gives 5060. "70000" gives 0 as soon as the
  // running value passes 65535, and "0" also gives 0, which callers read as no port.
  std::uint32_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    if (value > kMaxPortValue) return 0;
  }
  return static_cast<std::uint16_t>(value);
}

std::string_view withoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

HostAddress::HostAddress(const Data& text, std::uint16_t defaultPort, std::uint16_t defaultUpperPort)
    : port_(defaultPort), upperPort_(defaultUpperPort), sourceText_(text) {
  // For "user@pbx:5060-5070" the text after the first '@' is "pbx:5060-5070". The last ':' splits
  // it into host "pbx" and ports "5060-5070", giving port 5060 and upper port 5070. Without a
  // colon, or with a zero or missing number, the default port stays and portDefaulted_ stays true.
  std::string_view rest = text.view();
  if (std::size_t at = rest.find('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string_view host = rest;
  if (std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    std::string_view ports = rest.substr(colon + 1);
    if (std::uint16_t port = readPort(ports); port != 0) {
      port_ = port;
      portDefaulted_ = false;
    }
    // The upper port is read after the dash whether or not the lower port parsed, so ":-5070"
    // keeps the default port but sets upper port 5070.
    if (std::size_t dash = ports.find('-'); dash != std::string_view::npos) {
      if (std::uint16_t upper = readPort(ports.substr(dash + 1)); upper != 0) upperPort_ = upper;
    }
  }
  // hostName_ keeps any square brackets; resolve strips them when it reads the name.
  hostName_ = host.empty() ? localHostName() : Data(host);
}

// Marked resolved from the start, so getIpV4 never looks anything up for an address built from a
// number.
HostAddress::HostAddress(std::uint32_t address, std::uint16_t port, std::uint16_t upperPort)
    : address_(address), port_(port), upperPort_(upperPort), portDefaulted_(false), resolved_(true) {}

void HostAddress::setPort(std::uint16_t port) {
  port_ = port;
  // A single port replaces any range: the upper port is cleared, so getPrintable and equals see
  // just this port.
  upperPort_ = 0;
  portDefaulted_ = false;
}

bool HostAddress::resolve() {
  // A success is cached. A failure leaves resolved_ false, so every later call runs the lookup
  // again.
  if (resolved_) return true;
  std::string_view host = withoutBrackets(hostName_.view());
  if (parseDotted(host, address_)) {
    resolved_ = true;
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Only IPv4 is asked for, and the first address returned is taken.
    int error = ::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found);
    if (error == 0 && found != nullptr) {
      address_ = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
      resolved_ = true;
    }
    if (found != nullptr) ::freeaddrinfo(found);
    if (!resolved_) {
      // With EAI_SYSTEM the real cause is in errno, so errno is logged instead of the resolver
      // code.
      unsigned long code = error == EAI_SYSTEM ? static_cast<unsigned long>(errno) : static_cast<unsigned long>(error);
      Log(udp::kLogChannel, LOG_ERROR, "Could not resolve Address for (%s), error: %lu", hostName_.text(), code);
      return false;
    }
  }
  Log(udp::kLogChannel, LOG_TRACE, "Host: %s resolved to: %s", hostName_.text(), getPrintable().text());
  return true;
}

std::uint32_t HostAddress::getIpV4() { return resolve() ? address_ : kUnresolved; }

// When resolution fails, the host text is returned as given, brackets included.
Data HostAddress::getIpName() { return resolve() ? toDotted(address_) : hostName_; }

Data HostAddress::getPrintable() {
  std::string text = getIpName().str() + ":" + std::to_string(port_);
  if (upperPort_ != 0) text += "-" + std::to_string(upperPort_);
  return Data(text);
}

bool HostAddress::equals(HostAddress& other) {
  resolve();
  other.resolve();
  return getIpV4() == other.getIpV4() && port_ == other.port_ && upperPort_ == other.upperPort_;
}

bool HostAddress::parseDotted(std::string_view text, std::uint32_t& address) {
  text = withoutBrackets(text);
  std::uint8_t bytes[4] = {};
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(text[digits] - '0');
      if (value > 255) return false;
      ++digits;
    }
    if (digits == 0) return false;
    bytes[part] = static_cast<std::uint8_t>(value);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return false;
  in_addr in{};
  std::memcpy(&in.s_addr, bytes, sizeof bytes);
  address = in.s_addr;
  return true;
}

Data HostAddress::toDotted(std::uint32_t address) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return Data(text);
}

bool HostAddress::isSameNumericHost(std::string_view a, std::string_view b) {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  // Any name on either side fails parseDotted, so two identical names still compare false.
  return parseDotted(a, first) && parseDotted(b, second) && first == second;
}

}  // namespace vx
