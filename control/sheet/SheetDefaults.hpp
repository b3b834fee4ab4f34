#pragma once
// The configuration sheet's numbers: callback codes, limits, item data and the texts it shows.
#include <cstddef>
#include <cstdint>

namespace vx::sheet {

inline constexpr const char* kChannel = "SIP";

// Codes of the configuration callback.
inline constexpr int kCodeApplied = 0;
inline constexpr int kCodeRegistrationState = 2;
inline constexpr int kCodeNetworkStatus = 3;

// Entries of the SIP parameter ConfigurationPages, and the locale module's dialog of each page.
inline constexpr std::uint32_t kListedSipPage = 1;
inline constexpr std::uint32_t kListedNetworkPage = 2;
inline constexpr std::uint32_t kListedAudioPage = 3;
inline constexpr std::uint32_t kSipDialog = 4;
inline constexpr std::uint32_t kNetworkDialog = 7;
inline constexpr std::uint32_t kAudioDialog = 0;

inline constexpr unsigned kStatusTickMs = 500;  // the SIP page's registration status refresh

// Ports.
inline constexpr std::uint32_t kShownSignalingPort = 5060;  // shown while "Automatic" is chosen
inline constexpr std::uint32_t kMinSignalingPort = 1024;
inline constexpr std::uint32_t kMaxPort = 65535;
inline constexpr std::uint32_t kShownRtpPortMin = 5004;  // shown while the automatic range is chosen
inline constexpr std::uint32_t kShownRtpPortMax = 65535;
inline constexpr std::size_t kMaxPortDigits = 5;

// Texts: an edit takes kEditChars characters, a text parameter stores one byte less; device
// names are stored in 31 bytes and read from the engine up to 255.
inline constexpr std::size_t kEditChars = 128;
inline constexpr std::size_t kStoredTextBytes = 127;
inline constexpr std::size_t kStoredDeviceBytes = 31;
inline constexpr std::size_t kMaxAddressesPerAdapter = 16;

// Item data of list entries.
inline constexpr std::int64_t kItemPreferredDevice = 0x80000000;
inline constexpr std::int64_t kItemGoneDevice = -1;
inline constexpr std::int64_t kItemPreferredAdapter = -1;
inline constexpr std::int64_t kItemExternalAddress = -2;
inline constexpr std::int64_t kItemGoneAdapter = -3;
inline constexpr std::int64_t kAddressIndexStep = 0x1000000;
inline constexpr std::int64_t kItemDefaultCoderOrder = -1;

// Audio switches the AEC and AGC checks write: 1 on, 2 off.
inline constexpr std::uint32_t kSwitchOn = 1;
inline constexpr std::uint32_t kSwitchOff = 2;

// Texts.
inline constexpr std::uint32_t kTextRtpRangeBounds = 57;
inline constexpr std::uint32_t kTextRtpRangeInvalid = 56;
inline constexpr std::uint32_t kTextSignalingPort = 95;
inline constexpr std::uint32_t kTextUserAgentUri = 96;
inline constexpr std::uint32_t kTextPortInUse = 68;
inline constexpr std::uint32_t kTextUnusableAdapter = 69;
inline constexpr std::uint32_t kTextConnected = 2008;
inline constexpr std::uint32_t kTextUnknown = 2009;
inline constexpr std::uint32_t kTextConnecting = 2010;
inline constexpr std::uint32_t kTextDisconnected = 2011;
inline constexpr std::uint32_t kTextRegistrationError = 2122;
inline constexpr std::uint32_t kTextDefaultOrder = 2035;
inline constexpr std::uint32_t kTextPreferredDevice = 2048;
inline constexpr std::uint32_t kTextNoRecordingDevice = 2049;
inline constexpr std::uint32_t kTextNoPlaybackDevice = 2050;
inline constexpr std::uint32_t kTextDeviceGone = 2051;
inline constexpr std::uint32_t kTextDeviceReplaced = 2141;
inline constexpr std::uint32_t kTextSummary = 2052;
inline constexpr std::uint32_t kTextAec = 2053;
inline constexpr std::uint32_t kTextAgc = 2054;
inline constexpr std::uint32_t kTextVad = 2055;
inline constexpr std::uint32_t kTextNr = 2134;
inline constexpr std::uint32_t kTextAdapterGone = 2088;
inline constexpr std::uint32_t kTextAddressGone = 2089;
inline constexpr std::uint32_t kTextPreferredAdapter = 2090;
inline constexpr std::uint32_t kTextFullAccess = 2091;
inline constexpr std::uint32_t kTextStaticNat = 2092;
inline constexpr std::uint32_t kTextFirstConnectionType = 2098;  // Modem, 128k, 256k, LAN follow in order
inline constexpr std::uint32_t kConnectionTypes = 4;
inline constexpr std::uint32_t kTextExternalAddress = 2123;
inline constexpr std::uint32_t kTextOk = 1053;
inline constexpr std::uint32_t kTextCancel = 1022;
inline constexpr std::uint32_t kTextApply = 2068;

}  // namespace vx::sheet
