#pragma once
// Every default and limit of the transceiver, in one place.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "transport/transaction/TransactionDefaults.hpp"
#include "transport/udp/UdpLimits.hpp"

namespace vx::transceiver {

// Log channels: the engine's own lines, and the raw text of every datagram in and out.
inline constexpr const char* kLogChannel = "SIP";
inline constexpr const char* kUdpLogChannel = "UDP";
inline constexpr const char* kRawLogChannel = "RawMsg";

// Thread names, as the system shows them (at most 15 characters).
inline constexpr const char* kReceiveThreadName = "vx-udp-receive";
inline constexpr const char* kDispatchThreadName = "vx-dispatch";

// The port a SIP destination gets when its text names none.
inline constexpr std::uint16_t kDefaultSipPort = 5060;

// The application name the user agent gives its transceivers.
inline constexpr const char* kApplicationName = "SIP Orvi Phone";

// Messages waiting for the user agent, and the bytes they hold; datagrams beyond either are
// dropped (and counted) until it catches up.
inline constexpr std::size_t kMaxReceivedQueue = 10000;
inline constexpr std::size_t kMaxReceivedBytes = 64 * 1024 * 1024;
// A queued datagram is held twice: as text and as the message decoded from it.
inline constexpr std::size_t kQueuedCopies = 2;

struct ReceiveLimits {
  std::size_t maxQueuedMessages = kMaxReceivedQueue;
  std::size_t maxQueuedBytes = kMaxReceivedBytes;
  // The receive buffer: a longer datagram is dropped whole.
  std::size_t datagramBytes = udp::kMaxDatagramBytes;
  // What the store of received requests may hold, in all and from one address.
  transaction::ReceivedBudget storeBudget = {};
};

// A receive stack that keeps failing for another reason than being stopped is asked again after
// this pause, so that a broken socket cannot spin the receive thread.
inline constexpr std::chrono::milliseconds kReceiveErrorPause{20};

}  // namespace vx::transceiver
