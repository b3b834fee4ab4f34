#pragma once
// Which pages may call the program: only the top frame of a page from the service's own origin
// (scheme, host and port) or from the program's local data folder. Frames inside a page, other
// ports and other sites never reach the bridge.
#include <string>
#include <string_view>

namespace vx::bridge {

struct BridgeOrigins {
  std::string serviceBase;  // e.g. "https://service.example:8443"
  std::string localDataDir; // absolute folder of the program's own pages
};

bool mayUseBridge(std::string_view pageUri, bool topFrame, const BridgeOrigins& allowed);

}  // namespace vx::bridge
