#pragma once
// Every default and limit of the TCP transport, in one place.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sip/message/SipMsgLimits.hpp"

namespace vx::tcp {

// Log channels: connections and sockets, the engine's own lines, and the raw text of messages.
inline constexpr const char* kLogChannel = "TCP";
inline constexpr const char* kSipLogChannel = "SIP";
inline constexpr const char* kRawLogChannel = "RawMsg";

// Thread names, as the system shows them (at most 15 characters).
inline constexpr const char* kPollThreadName = "vx-tcp-poll";
inline constexpr const char* kReaderThreadName = "vx-tcp-reader";
inline constexpr const char* kSendThreadName = "vx-tcp-send";

// A message, header block and body together, is never longer than the engine accepts; a stream
// whose next message would be longer is closed.
inline constexpr std::size_t kMaxMessageBytes = vx::kMaxMessageBytes;
// Bytes read from a ready socket at a time.
inline constexpr std::size_t kReadChunkBytes = 16 * 1024;
// Open streams that peers opened; accepts past it are refused at once.
inline constexpr std::size_t kMaxAcceptedConnections = 256;
// Open streams of our own, a budget apart, so that peers can never take the streams the phone
// needs for its own signalling.
inline constexpr std::size_t kMaxOutgoingConnections = 64;
// Accepted streams from one address: a proxy needs one or two, so one host cannot take them all.
inline constexpr std::size_t kMaxConnectionsPerAddress = 32;
// Accepts taken from the listening socket in one pass, so that reads are not starved.
inline constexpr std::size_t kMaxAcceptsPerPass = 64;
// How long accepting rests when the process is out of descriptors.
inline constexpr std::chrono::milliseconds kAcceptPause{100};
// Streams the system may hold ready before they are accepted; a burst past it would see its
// connects dropped and retried a second later.
inline constexpr int kListenBacklog = 128;

// A listening port closed less than this long ago is skipped by a range search.
inline constexpr std::chrono::milliseconds kRecentlyClosedPortHold{240000};
// The range searched when neither a port nor an upper port is given.
inline constexpr std::uint16_t kAnyPortFirst = 1024;
inline constexpr std::uint16_t kAnyPortLast = 65535;

// An outgoing connect that takes longer is given up, and its request answered locally.
inline constexpr std::chrono::milliseconds kConnectTimeout{3000};
// Output waits for a slow peer in its connection, up to this many bytes and for at most this
// long without the peer taking any; past either the stream is closed. Nothing ever waits for a
// peer on the send thread.
inline constexpr std::size_t kMaxPendingOutputBytes = 256 * 1024;
inline constexpr std::chrono::milliseconds kSendTimeout{3000};
// The system's send buffer of a stream: plenty for signalling, and it keeps what a peer that
// does not read can pin in the kernel small.
inline constexpr int kSocketSendBufferBytes = 128 * 1024;
// An accepted stream must bring a whole message (or a keep-alive) within this long of its accept,
// and finish each message it starts within this long. A client writes its request as soon as it
// has connected; even a message of the largest size takes a few seconds on a slow link.
inline constexpr std::chrono::milliseconds kUnfinishedMessageTimeout{16000};
// An accepted stream that carries nothing either way for this long is closed. Keep-alives on
// streams come every 30 to 120 s, so a stream in use never sees this.
inline constexpr std::chrono::milliseconds kIdleStreamTimeout{300000};

// The time limits of accepted streams, settable for tests.
struct StreamTimeouts {
  std::chrono::milliseconds unfinishedMessage = kUnfinishedMessageTimeout;
  std::chrono::milliseconds idle = kIdleStreamTimeout;
};

// How often the send thread drops answer routes of transactions already collected, while it
// holds any.
inline constexpr std::chrono::milliseconds kSweepInterval{1000};

// What a received message costs of the received queue's byte bound: it is held twice, as text
// and as the message decoded from it.
inline constexpr std::size_t kQueuedCopies = 2;

// What keeps a stream of our own open at a server that closes idle ones: a double CRLF, which
// the server may answer with one CRLF; both are cut away by the framing.
inline constexpr const char* kKeepAlivePing = "\r\n\r\n";

// Destinations remembered for persistent connections (inbound ones reused for a Contact too).
inline constexpr std::size_t kMaxDestinations = 1024;

// Log lines carry at most this many bytes of a message.
inline constexpr std::size_t kLogCopyBytes = 254;
// The port of a Contact that names none.
inline constexpr std::uint16_t kDefaultSipPort = 5060;

// Local answers to requests that cannot be sent or get no answer.
inline constexpr int kStatusNotFound = 404;
inline constexpr int kStatusRequestTimeout = 408;
inline constexpr int kStatusServiceUnavailable = 503;

}  // namespace vx::tcp
