#pragma once
// Every default and limit of the transaction layer, in one place.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vx::transaction {

// Log channels: the stores and the collector log as the engine, the send loop as the UDP transport.
inline constexpr const char* kLogChannel = "SIP";
inline constexpr const char* kSendLogChannel = "UDP";

// Transmissions of a request sent over UDP (an ACK and every response are sent once).
inline constexpr int kRequestTransmissions = 7;
// Transmissions of a final response to INVITE: repeated until the ACK arrives.
inline constexpr int kInviteFinalTransmissions = 7;

// Collector delays in seconds: a container is freed d + 2 collector ticks after it is handed over.
inline constexpr int kImmediateDelay = 0;
inline constexpr int kLongDelay = 35;
inline constexpr std::chrono::milliseconds kCollectorTick{1000};

// An INVITE answered by no final response is collected this long after the last sign of its
// transaction (a repeat of it, a provisional answer): 64 * T1, T1 = 500 ms.
inline constexpr int kUnansweredInviteDelay = 32;
// What the store of received requests may hold, in bytes as estimated below. A new request past
// the whole or past its source's share is refused with a 503, so that one flooding address can
// neither fill the phone's memory nor take the room every other peer needs. One address may take
// a quarter: room for a burst of 12,000 OPTIONS a second for 3 s (36,000 transactions of about
// 1.7 KB, each kept the long delay) with half as much again to spare.
struct ReceivedBudget {
  std::size_t maxBytes = 384 * 1024 * 1024;
  std::size_t maxSourceBytes = 96 * 1024 * 1024;
};
// Estimates of what a transaction holds: its bookkeeping (hash node, CSeq entry, item, two
// containers, a collector entry), and a decoded message for each byte of its text.
inline constexpr std::size_t kTransactionOverheadBytes = 1024;
inline constexpr std::size_t kDecodedBytesPerTextByte = 3;
// Addresses whose requests are always taken (the account's registrar and proxies); at most this many.
inline constexpr std::size_t kMaxTrustedSources = 16;
// A refused request is answered 503 with this Retry-After: about when its source's room comes back.
inline constexpr int kRefusalRetryAfterSeconds = kLongDelay + 2;
inline constexpr int kRefusalStatus = 503;
// Bytes of refused requests that their answers did not use, kept to let a later answer be a little
// longer than its request: refusals never send more than they were sent, counted over time.
inline constexpr std::size_t kMaxRefusalCreditBytes = 16 * 1024;

// The doubling send interval: the first gap, and the gap it stops growing at.
struct RetransmitTimers {
  std::chrono::milliseconds first{500};
  std::chrono::milliseconds cap{4000};
};

// How long stopping the send loop waits for messages not yet sent once.
inline constexpr std::chrono::milliseconds kStopFlushLimit{500};

// Bucket counts of the transaction hash, and the size it is first asked for.
inline constexpr std::array<std::uint32_t, 7> kHashPrimes = {1543, 3079, 6151, 12289, 24593, 49157, 98317};
inline constexpr std::size_t kInitialHashSize = 100;

// First-level key text of a To or From without a URL.
inline constexpr const char* kInvalidUrlText = "invalid-url";

}  // namespace vx::transaction
