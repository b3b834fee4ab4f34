#pragma once
// The phone manager's fixed values, and the phone control's identity and members as its
// automation interface numbers them.
#include <cstddef>
#include <cstdint>

namespace vx::phone {

// The control the manager creates in-process, and its event interface.
inline constexpr const char* kControlClsid = "{4E2A9D31-7B06-4C5F-A1E8-93D0B62F5C17}";
inline constexpr const char* kControlEvents = "{2C7E58A0-93F1-4B6D-A4C2-71E0D9B3F5A6}";

inline constexpr std::int32_t kRtpPortMin = 10000;
inline constexpr std::int32_t kRtpPortMax = 20000;
inline constexpr std::int32_t kMeterIntervalMs = 300;
inline constexpr std::int32_t kAnyNetworkAdapter = -1;
inline constexpr std::int32_t kInitFlagSignals = 4;
inline constexpr std::int32_t kCallFlagDontUseDialTone = 2;
inline constexpr std::int32_t kMediaTypeAudio = 1;
inline constexpr std::int32_t kMediaModeSendOnly = 1;
inline constexpr std::int32_t kMediaModeSendReceive = 3;
inline constexpr std::int32_t kCallStateIdle = 0;
inline constexpr std::int32_t kCallStateOffering = 1;
inline constexpr std::int32_t kCallStateConnected = 5;
inline constexpr std::int32_t kCallStateDisconnected = 6;
// A busy far end has ended the call itself; it is not dropped again.
inline constexpr std::int32_t kReasonBusyHere = 486;
inline constexpr std::int32_t kFirstAccount = 0;
// The message class of voice mail in a messages-waiting event.
inline constexpr std::int32_t kMessagesWaitingVoice = 1;

// The control's levels run from 0 to this; pages use 0 to 100.
inline constexpr double kControlLevelMax = 65535;
inline constexpr double kPageLevelMax = 100;

// A device or codec list longer than this is cut: no page shows more.
inline constexpr std::int32_t kMaxListEntries = 256;

inline constexpr const char* kErrorCaption = "Error";

// Members of the control.
namespace member {
inline constexpr std::int32_t Initialize = 0x1;
inline constexpr std::int32_t Uninitialize = 0x2;
inline constexpr std::int32_t Call = 0x5;
inline constexpr std::int32_t Drop = 0x6;
inline constexpr std::int32_t Answer = 0x7;
inline constexpr std::int32_t Dial = 0x8;
inline constexpr std::int32_t CallState = 0x9;
inline constexpr std::int32_t Micro = 0x14;
inline constexpr std::int32_t Speakers = 0x15;
inline constexpr std::int32_t LevelSpeakers = 0x17;
inline constexpr std::int32_t LevelMicro = 0x18;
inline constexpr std::int32_t SIPOutboundProxy = 0x1a;
inline constexpr std::int32_t SIPUserAgentName = 0x20;
inline constexpr std::int32_t DisconnectReasonCode = 0x2b;
inline constexpr std::int32_t NetworkAdapterCount = 0x2f;
inline constexpr std::int32_t NetworkAdapterName = 0x30;
inline constexpr std::int32_t NetworkAdapter = 0x33;
inline constexpr std::int32_t Error = 0x34;
inline constexpr std::int32_t ErrorString = 0x35;
inline constexpr std::int32_t AudioAdapterRecordingCount = 0x36;
inline constexpr std::int32_t AudioAdapterRecordingName = 0x37;
inline constexpr std::int32_t AudioAdapterRecording = 0x38;
inline constexpr std::int32_t AudioAdapterPlaybackCount = 0x39;
inline constexpr std::int32_t AudioAdapterPlaybackName = 0x3a;
inline constexpr std::int32_t AudioAdapterPlayback = 0x3b;
inline constexpr std::int32_t AudioCoderCount = 0x3f;
inline constexpr std::int32_t AudioCoderDisplayName = 0x40;
inline constexpr std::int32_t AudioCoder = 0x42;
inline constexpr std::int32_t RTPPortRangeSet = 0x44;
inline constexpr std::int32_t SIPUserAgentURI = 0x46;
inline constexpr std::int32_t SIPRegistrationUser = 0x47;
inline constexpr std::int32_t SIPRegistrationPassword = 0x48;
inline constexpr std::int32_t AudioUseVAD = 0x69;
inline constexpr std::int32_t AudioUseNoiseReductor = 0x6a;
inline constexpr std::int32_t MediaMode = 0x73;
inline constexpr std::int32_t MonitorMicro = 0x74;
inline constexpr std::int32_t MonitorSpeakers = 0x75;
inline constexpr std::int32_t UpdateCall = 0x88;
inline constexpr std::int32_t Forward = 0x95;
inline constexpr std::int32_t AudioUseAEC = 0x9b;
inline constexpr std::int32_t AudioUseAGC = 0x9c;
inline constexpr std::int32_t BlindTransfer = 0x9d;
inline constexpr std::int32_t RegistrationStateErrorCode = 0xb0;
inline constexpr std::int32_t RegistrationStateErrorDetails = 0xb1;
}  // namespace member

// Events of the control the manager handles.
namespace event {
inline constexpr std::int32_t OnCallStateChanged = 0x01;
inline constexpr std::int32_t OnCallerId = 0x03;
inline constexpr std::int32_t OnNetworkChanged = 0x1e;
inline constexpr std::int32_t OnMicroMeter = 0x22;
inline constexpr std::int32_t OnSpeakersMeter = 0x23;
inline constexpr std::int32_t OnMessagesWaiting = 0x24;
inline constexpr std::int32_t OnRegistrationStateByAccountChanged = 0x2b;
}  // namespace event

}  // namespace vx::phone
