/*
 * Gathers the SIP, NAT, network and audio parameter groups into one UserAgentConfig. Selected
 * fields are copied one by one: integer flags become bools and the line count is clamped. Each
 * group's full record is copied as well. Every call reads the parameters afresh, so the result
 * reflects them at the moment of the call.
 */
#include "control/ax/UserAgentSettings.hpp"

#include "control/ax/ControlSettings.hpp"
#include "params/CVXAudioParam.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "ua/agent/UserAgentDefaults.hpp"

namespace vx {

UserAgentConfig UserAgentConfigFromParameters() {
  UserAgentConfig config;
  auto sip = CVXSIPParam::Instance();
  auto nat = CVXNatParam::Instance();
  config.transport = sip->Transport;
  config.tlsCaFile = sip->TLSCAFile;
  config.mediaEncryption = sip->MediaEncryption;
  // Flags become bool by comparing with zero, so any nonzero stored value counts as on.
  config.useRPort = sip->UseRPort != 0;
  config.useSeparatePort = sip->UseSeparatePort != 0;
  config.registerInterval = sip->RegisterInterval;
  config.userAgent = sip->UserAgent;
  config.portRefreshMethod = sip->PortRefreshMethod;
  config.dnsSrv = sip->DnsSrvRecord != 0;
  config.hasNat = nat->HasNAT != 0;
  config.natKeepAliveSeconds = nat->PortRefresh;
  config.natExternalIp = nat->NATExternalIP;
  config.messagesWaitingUri = sip->MessagesWaitingURI;
  // NumberOfLines passes through clampLines before it is narrowed to int32.
  config.lines = static_cast<std::int32_t>(useragent::clampLines(sip->NumberOfLines));
  config.conferenceFactoryUri = sip->ConferenceFactoryURI;
  config.longDigitMap = settings::LongDigitMap();
  config.sip = sip->Record();
  config.nat = nat->Record();
  config.network = CVXNetworkParam::Instance()->Record();
  config.audio = CVXAudioParam::Instance()->Record();
  return config;
}

}  // namespace vx
