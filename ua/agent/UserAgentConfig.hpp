#pragma once
// What the user agent reads of the parameter groups, taken once at initialization so that
// engine threads never read a group the host's thread may change.
#include <cstdint>
#include <string>

namespace vx {

struct AccountConfig {
  std::string uri;       // UserAgentURI(2); account 1 exists when it is set
  std::string name;      // UserAgentName(2)
  std::string user;      // RegistrationUser(2)
  std::string password;  // RegistrationPassword(2)
  std::uint16_t port = 0;  // UserAgentPort(2); 0: any free port
};

struct UserAgentConfig {
  AccountConfig accounts[2];
  std::string transport = "UDP";  // "UDP", "TCP" or "TLS"
  std::string tlsCaFile;          // TLSCAFile: CAs trusted beside the system's, for TLS
  std::uint32_t mediaEncryption = 0;  // MediaEncryption: 0 plain, 1 SRTP offered, 2 SRTP required
  bool useRPort = true;
  bool useSeparatePort = false;
  std::uint32_t registerInterval = 3600;
  std::string userAgent;
  std::uint32_t portRefreshMethod = 1;
  bool dnsSrv = false;
  bool hasNat = false;
  std::uint32_t natKeepAliveSeconds = 0;
  std::string natExternalIp;
  std::string messagesWaitingUri;  // MessagesWaitingURI: empty, no subscription
  std::int32_t lines = 1;          // NumberOfLines, kept within 1 .. kMaxLines
  std::string conferenceFactoryUri;  // ConferenceFactoryURI: empty, no server conferences

  // From the SIP and NAT groups as they stand.
  static UserAgentConfig FromParameters();
};

}  // namespace vx
