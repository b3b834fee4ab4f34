/*
 * Turns the name an account gives for its server into the identity a certificate is checked
 * against. A dotted IPv4 address is parsed and printed back. Any other name is lower-cased,
 * stripped of one final dot and checked as a host name; a name that fails the check gives no
 * identity.
 */
#include "transport/tls/TlsIdentity.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "transport/udp/HostAddress.hpp"

namespace vx {
namespace {

constexpr std::size_t kMaxHostNameBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;

bool isLabelChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

// Letters, digits and hyphens in labels of 1 to 63 bytes, not starting or ending with a hyphen,
// and not all digits: "10.0.0.256" is a mistyped address, not a name.
bool isHostName(std::string_view name) {
  if (name.empty() || name.size() > kMaxHostNameBytes) return false;
  bool hasLetter = false;
  std::size_t start = 0;
  // The loop runs to start == size so that the last label is checked too; after it, start becomes
  // size + 1. A name like "a..b" yields an empty label and is refused.
  while (start <= name.size()) {
    std::size_t end = std::min(name.find('.', start), name.size());
    std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), isLabelChar)) return false;
    hasLetter = hasLetter || std::any_of(label.begin(), label.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
    start = end + 1;
  }
  return hasLetter;
}

}  // namespace

std::optional<TlsIdentity> TlsIdentity::of(std::string_view serverName) {
  std::uint32_t address = 0;
  // Printing the parsed address back gives one spelling for the same address.
  if (HostAddress::parseDotted(serverName, address)) return TlsIdentity{Kind::kAddress, HostAddress::toDotted(address).str()};
  std::string name(serverName);
  // Only one final dot is removed; "host.." keeps a trailing empty label and fails the check.
  if (!name.empty() && name.back() == '.') name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!isHostName(name)) return std::nullopt;
  return TlsIdentity{Kind::kHostName, name};
}

}  // namespace vx
