#pragma once
// Every default, limit and text of the user agent, in one place.
#include <chrono>
#include <cstdint>

#include "transport/transaction/TransactionDefaults.hpp"
#include "ua/call/CallDefaults.hpp"

namespace vx::useragent {

inline constexpr const char* kLogChannel = "SIP";

inline constexpr int kAccounts = 2;
// The environment variable naming a media engine configuration file applied at initialization.
inline constexpr const char* kMediaConfigVariable = "VX_MEDIA_CONFIG";
// Lines: one unless the host asks for more (NumberOfLines), at most eight.
inline constexpr std::int32_t kLines = 1;
inline constexpr std::int32_t kMaxLines = 8;
inline constexpr std::uint32_t clampLines(std::uint32_t lines) {
  return lines < 1 ? 1 : lines > static_cast<std::uint32_t>(kMaxLines) ? kMaxLines : lines;
}
inline constexpr std::uint16_t kDefaultSipPort = 5060;
// How often an account on TLS pings its stream when no NAT keep-alive time is set: well inside
// the two minutes after which servers commonly close an idle stream.
inline constexpr std::uint32_t kStreamKeepAliveSeconds = 60;

// SDES keys travel in the SDP: only a TLS account may carry them.
inline constexpr const char* kEncryptionNeedsTls =
    "Media encryption is required, but the transport is not TLS: the media keys would travel in clear text";

// Addresses that count as no local address.
inline constexpr const char* kLoopback = "127.0.0.1";
inline constexpr std::uint32_t kBroadcast = 0xFFFFFFFFu;

// Timings of the user agent; tests shorten them.
struct Timings {
  transaction::RetransmitTimers retransmit{};
  std::chrono::milliseconds retryDelay{10000};
  // One bound for every unregistration of a shutdown together; over UDP the transaction
  // layer answers within 32 s itself, this keeps a silent peer from holding the host for ever.
  std::chrono::milliseconds shutdownWait{32000};
  // A call waits this long for the next digit where the digit map wants the time-out.
  std::chrono::milliseconds digitTimeOut{call::kDigitTimeOutMs};
};

// Locale text numbers.
inline constexpr std::uint32_t kTextAllLinesInUse = 19;
inline constexpr std::uint32_t kTextPortsInUse = 25;
inline constexpr std::uint32_t kTextNoNetworkAdapter = 32;
inline constexpr std::uint32_t kTextStreamComponent = 37;
inline constexpr std::uint32_t kTextInvalidProxy = 81;
inline constexpr std::uint32_t kTextInvalidUrl = 82;
inline constexpr std::uint32_t kTextInvalidLine = 83;
inline constexpr std::uint32_t kTextInvalidFirstLine = 84;
inline constexpr std::uint32_t kTextInvalidSecondLine = 85;
inline constexpr std::uint32_t kTextConferenceFirstLine = 136;
inline constexpr std::uint32_t kTextConferenceSecondLine = 137;
inline constexpr std::uint32_t kTextNotConferenceLine = 138;
inline constexpr std::uint32_t kTextNoConferenceFactory = 139;
inline constexpr std::uint32_t kTextUnresolvableUrl = 150;

// Where every call event goes until the call dialog, presence and message parts exist.
inline constexpr const char* kNoCallsYet = "Calls are not available in this version of the SIP engine.";

// Allow lists these methods, in this order; Supported lists "replaces".
inline constexpr const char* kAllowedMethods[] = {"INVITE", "ACK",    "CANCEL", "BYE",     "OPTIONS",
                                                  "REFER",  "NOTIFY", "INFO",   "MESSAGE", "SUBSCRIBE"};
inline constexpr const char* kSupportedOption = "replaces";

// Answers of the per-line media operations.
inline constexpr const char* kNoMediaOnLine = "There is no call with media on this line.";
inline constexpr const char* kNoMediaAtAll = "There is no call with media.";
inline constexpr const char* kMediaRefused = "The media engine refused the operation.";
inline constexpr const char* kNoLocalPlayer = "Playing a file outside a call is not available in this version.";
inline constexpr const char* kNoLevels = "Device volumes are not available in this version of the SIP engine.";

}  // namespace vx::useragent
