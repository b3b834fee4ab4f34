#pragma once
// Every default and limit of the subscriptions and instant messages, in one place.
#include <chrono>
#include <cstdint>

namespace vx::subscription {

inline constexpr const char* kLogChannel = "SIP";

// Timings; tests shorten them.
struct Timings {
  // A subscription that is not accepted, or that the server ended, is tried again after this.
  std::chrono::milliseconds retry{30000};
  // The message-waiting subscription is refreshed this often (54 minutes).
  std::chrono::milliseconds messagesWaitingRefresh{3240000};
};

inline constexpr std::uint32_t kMessagesWaitingExpires = 3600;
// A presence grant without Expires (or with 0) counts as this many seconds.
inline constexpr std::uint32_t kDefaultPresenceGrant = 3600;
// A watcher's SUBSCRIBE without Expires is granted this long; longer asks are cut to it.
inline constexpr std::uint32_t kWatcherDefaultExpires = 3600;
inline constexpr std::uint32_t kWatcherMaxExpires = 86400;
// Beyond this many watchers a new SUBSCRIBE is answered 503.
inline constexpr std::size_t kMaxWatchers = 64;
inline constexpr std::uint32_t kWatcherRetryAfterSeconds = 60;
// MESSAGEs awaiting their final answer; the oldest is forgotten beyond this.
inline constexpr std::size_t kMaxPendingMessages = 64;

inline constexpr const char* kMessageSummaryEvent = "message-summary";
inline constexpr const char* kPresenceEvent = "presence";

// Locale text numbers.
inline constexpr std::uint32_t kTextInvalidValue = 2;
inline constexpr std::uint32_t kTextInvalidLine = 83;
inline constexpr std::uint32_t kTextNoAddressOrText = 86;
inline constexpr std::uint32_t kTextInvalidNumber = 87;

}  // namespace vx::subscription
