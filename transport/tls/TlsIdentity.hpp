#pragma once
// TlsIdentity: what a server's certificate must name for the server to be taken, read from the
// name the account was given for it. A dotted address is checked against the certificate's IP
// addresses and is never sent as the server name indication; a host name is checked against
// its DNS names (wildcards only as a whole left-most label) and is sent as the indication.
#include <optional>
#include <string>
#include <string_view>

namespace vx {

struct TlsIdentity {
  enum class Kind { kAddress, kHostName };
  Kind kind;
  std::string name;  // a dotted address, or a lower-case host name without its final dot
  bool sendsServerName() const { return kind == Kind::kHostName; }

  // Null when `serverName` can be neither: a server that cannot be checked is not talked to.
  static std::optional<TlsIdentity> of(std::string_view serverName);
};

}  // namespace vx
