#pragma once
// Which received RTP packets belong to a call, and where ours go.
//
// Signalling names the peer's address. A peer behind a NAT sends from another one, so where no
// packet comes from the signalled address, the session learns the peer's real address, once per
// offer or answer: only during a window after it, and only from a source whose packets carry one
// SSRC with consecutive sequence numbers for several packets. A learned address is left only for
// new signalling, or for the signalled address itself. Packets of every other source are dropped,
// so a third party can neither take over our audio nor be heard.
//
// From the accepted address one SSRC is heard at a time: a peer that restarts with a new one is
// followed once the new one has shown itself consistent and the old one has gone quiet; the old
// one is then released. Whatever arrives, a session holds at most one remote source.
//
// Not thread-safe: the owner serialises calls (the session's peer lock).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::media {

// How long after signalling a NATed peer's address may be learned, counted from the first packet.
inline constexpr std::chrono::milliseconds kLatchWindow{10000};
// Consecutive packets of one SSRC that make a source count as a peer (100 ms of 20 ms packets).
inline constexpr int kLatchPackets = 5;
// How long the heard SSRC must have been silent before another one replaces it.
inline constexpr std::chrono::milliseconds kSsrcQuiet{200};
// Addresses on probation at once: a third party sending between the peer's packets cannot break
// the peer's run; more addresses than this replace the one that has shown the least.
inline constexpr std::size_t kLatchCandidates = 4;

struct Peer {
  std::string address;
  int port = 0;
  bool operator==(const Peer &) const = default;
};

class SourceFilter {
 public:
  using Clock = std::chrono::steady_clock;

  struct Verdict {
    bool accept = false;                 // the packet goes on to the jitter buffer
    bool peerChanged = false;            // send to peer() from now on
    std::optional<uint32_t> releasedSsrc;  // a source replaced: free what was built for it
  };

  // New signalling: `signalled` is where the peer said it sends from; the window opens again.
  void expect(const Peer &signalled);
  Verdict rtp(const Peer &from, uint32_t ssrc, uint16_t sequence, Clock::time_point now);
  // Whether a packet whose origin is still to be proven (SRTP's authentication) may go on to that
  // check: from where rtp() could accept it. It teaches nothing and opens no window, so only proven
  // packets pass to rtp().
  bool screen(const Peer &from, Clock::time_point now) const;
  // RTCP counts from the signalled RTCP address or from the address RTP is accepted from.
  bool rtcp(const Peer &from, const Peer &signalledRtcp) const;

  // Where our RTP goes: the learned address, else the signalled one.
  const Peer &peer() const { return learned_ ? *learned_ : signalled_; }
  const Peer &signalled() const { return signalled_; }

 private:
  // A source on probation: consecutive packets of one SSRC seen so far.
  struct Candidate {
    Peer from;
    uint32_t ssrc = 0;
    uint16_t lastSequence = 0;
    int packets = 0;
    void see(const Peer &source, uint32_t id, uint16_t sequence);
  };

  bool windowOpen(Clock::time_point now);
  bool windowOpenAt(Clock::time_point now) const;
  Verdict heardFromAccepted(uint32_t ssrc, uint16_t sequence, Clock::time_point now);
  // Hears `ssrc` from now on, releasing the one heard before.
  Verdict switchTo(uint32_t ssrc, Clock::time_point now, bool peerChanged);

  Peer signalled_;
  std::optional<Peer> learned_;
  bool signalledHeard_ = false;  // a packet came from the signalled address: nothing is learned
  std::optional<Clock::time_point> windowStart_;
  // Keeps `from` on probation; its candidate.
  Candidate &candidateFor(const Peer &from);

  std::vector<Candidate> addressCandidates_;  // other addresses, for learning
  std::optional<uint32_t> ssrc_;  // the SSRC heard
  std::optional<uint32_t> replaced_;  // heard before the last signalling, freed once another is heard
  Clock::time_point ssrcLastHeard_{};
  Candidate ssrcCandidate_;  // another SSRC of the accepted address
};

}  // namespace vx::media
