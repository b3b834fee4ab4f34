#pragma once
// The parameters the automation members read and write directly, as one table: each entry
// reads its field of a parameter group and writes it back, saving that key.
#include <cstdint>
#include <string>

namespace vx::settings {

enum class ParamType { Text, Number };

struct ParamBinding {
  const char* name;  // "Group.Key", for logs and listings
  ParamType type;
  std::string (*text)();
  void (*setText)(const std::string& value);
  std::uint32_t (*number)();
  void (*setNumber)(std::uint32_t value);
};

// Indexes of Params(); a "2" names the second account's key.
enum ParamId : std::size_t {
  kSipUserAgentName,
  kSipUserAgentName2,
  kSipUserAgentURI,
  kSipUserAgentURI2,
  kSipUserAgentNumber,
  kSipMessagesWaitingURI,
  kSipConferenceFactoryURI,
  kSipRegistrationUser,
  kSipRegistrationUser2,
  kSipRegistrationPassword,
  kSipRegistrationPassword2,
  kSipUserAgentPort,
  kSipUserAgentPort2,
  kSipProxyAddress,
  kSipProxyAddress2,
  kSipLanguage,
  kSipDigitMap,
  kSipTLSCAFile,
  kSipMediaEncryption,
  kAudioRecording,
  kAudioPlayback,
  kAudioUseOnlySelected,
  kAudioDeviceType,
  kAudioUseVAD,
  kAudioUseNR,
  kAudioUseAEC,
  kAudioUseAGC,
  kNetworkConnectionType,
  kNetworkAdapterMac,
  kNetworkAdapterName,
  kNetworkAdapterAddress,
  kNetworkAdapterExternalAddress,
  kNetworkRtpPortMin,
  kNetworkRtpPortMax,
  kNetworkRtpPacketLength,
  kNetworkRtpTos,
  kNatHasNAT,
  kNatPortRefresh,
  kNatExternalIP,
  kNatUseSDPPrivateAttribute,
  kNatMask,
  kParamCount,
};

const ParamBinding& Param(ParamId id);

// Shorthands for the entries above.
inline std::string ParamText(ParamId id) { return Param(id).text(); }
inline void SetParamText(ParamId id, const std::string& value) { Param(id).setText(value); }
inline std::uint32_t ParamNumber(ParamId id) { return Param(id).number(); }
inline void SetParamNumber(ParamId id, std::uint32_t value) { Param(id).setNumber(value); }

}  // namespace vx::settings
