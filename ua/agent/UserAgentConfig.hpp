#pragma once
// The configuration the host hands the user agent as values: the accounts and transport, taken once
// at initialization, and the groups' records each new call and its stream start from.
#include <cstdint>
#include <string>

#include "params/CVXAudioParam.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "params/CVXSIPParam.hpp"

namespace vx {

struct UserAgentConfig {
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
  // A digit map too long for the SIP record, which calls use instead of the record's; empty: the
  // record's.
  std::string longDigitMap;

  // The two accounts (see AccountSettings), what a call reads when it is made (signalling, digits,
  // RTP, NAT) and the devices, coders and ports its stream takes; the groups' defaults unless the
  // host says otherwise.
  VXSIPParam sip = CVXSIPParam::Defaults();
  VXNatParam nat = CVXNatParam::Defaults();
  VXNetworkParam network = CVXNetworkParam::Defaults();
  VXAudioParam audio = CVXAudioParam::Defaults();
};

// One account as the SIP record holds it: account 0, or account 1 from the fields ending in 2.
struct AccountSettings {
  std::string uri;       // UserAgentURI(2); account 1 exists when it is set
  std::string name;      // UserAgentName(2)
  std::string user;      // RegistrationUser(2)
  std::string password;  // RegistrationPassword(2)
  std::uint16_t port = 0;  // UserAgentPort(2); 0: any free port
};

AccountSettings accountSettings(const VXSIPParam& sip, int index);

}  // namespace vx
