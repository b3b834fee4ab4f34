#pragma once
// Every default, limit and text of the call dialog, in one place.
#include <chrono>
#include <cstdint>

namespace vx::call {

inline constexpr const char* kLogChannel = "SIP";

// The call flags of Call.
inline constexpr std::int32_t kCallFlagAnonymous = 1;
inline constexpr std::int32_t kCallFlagNoDialTone = 2;

// Redirections and challenges share one re-send counter: at most this many redirections, and one
// challenge answered only while nothing was re-sent yet.
inline constexpr int kMaxRedirections = 10;
inline constexpr std::uint32_t kDigitTimeOutMs = 4000;
// A BYE or CANCEL of a dialog that has let its line go gets this long for its final answer, and a
// shutdown waits this long for all of them together.
inline constexpr std::chrono::milliseconds kEndingWait{32000};

inline constexpr std::int32_t kDefaultRejectCode = 480;
inline constexpr std::int32_t kRejectCodeMin = 400;
inline constexpr std::int32_t kRejectCodeMax = 699;
inline constexpr std::int32_t kShutdownCode = 403;
inline constexpr const char* kShutdownReason = "User goes offline";

// DTMFMode bits.
inline constexpr std::uint32_t kDtmfInBand = 1;
inline constexpr std::uint32_t kDtmfRfc4733 = 2;
inline constexpr std::uint32_t kDtmfInfo = 4;
inline constexpr int kTelephoneEventPayload = 101;
inline constexpr const char* kDtmfRelayType = "application";
inline constexpr const char* kDtmfRelaySubtype = "dtmf-relay";
// The digits of one Dial follow each other: a digit's tone (or event), then this pause.
inline constexpr std::uint32_t kDigitPauseMs = 100;
// INFO signals: "0".."9", "*", "#", "A".."D", "!" (flash).
inline constexpr const char kInfoSignals[] = "0123456789*#ABCD!";
inline constexpr int kMaxInfoSignal = 16;

// Packet time bounds for a remote ptime.
inline constexpr int kMaxPacketMs = 200;
inline constexpr int kModemPacketMs = 60;

// Texts.
inline constexpr const char* kReasonRemoteCleared = "Call cleared by remote party";
inline constexpr const char* kReasonBadSdp = "Missing or incorrect SDP";
inline constexpr const char* kReasonEncryptionRequired = "Media encryption required, the peer offers no SRTP key";
inline constexpr const char* kUnsupportedBody = "Unsupported body type in INVITE message";
inline constexpr int kWarningMiscellaneous = 305;
inline constexpr const char* kAnonymousUser = "anonymous";
inline constexpr const char* kAnonymousName = "Anonymous";
inline constexpr const char* kPhoneUserParam = "phone";
inline constexpr const char* kNumberCharacters = "+0123456789*# .-/()";
inline constexpr const char* kNumberDropped = " .-/()";

// Feature codes dialled in front of the host's text.
inline constexpr const char* kParkPrefix = "*98";
inline constexpr const char* kPickupPrefix = "*99";
inline constexpr const char* kDirectedPickupPrefix = "*53";
inline constexpr const char* kGroupPickupPrefix = "*54";

// Transfers: the event package of a REFER's NOTIFY, its body type and the option a peer must
// support before a Refer-To may ask it to replace a dialog.
inline constexpr const char* kReferEvent = "refer";
inline constexpr const char* kSipFragType = "message";
inline constexpr const char* kSipFragSubtype = "sipfrag";
inline constexpr const char* kReplacesOption = "replaces";

// Locale text numbers.
inline constexpr std::uint32_t kTextInvalidNumber = 87;
inline constexpr std::uint32_t kTextInvalidCallState = 142;
inline constexpr std::uint32_t kTextInvalidValue = 2;

}  // namespace vx::call
