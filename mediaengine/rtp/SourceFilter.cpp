/*
 * Decides which received RTP is the call's peer. rtp() accepts the signalled address outright, or
 * learns another address once one Candidate run reaches kLatchPackets inside the latch window.
 * Accepted packets go through heardFromAccepted, which keeps a single SSRC and changes it only
 * through switchTo. expect() clears what was learned but parks the old SSRC in replaced_, so the
 * first SSRC heard afterwards reports it released.
 */
#include "mediaengine/rtp/SourceFilter.hpp"

#include <algorithm>

namespace vx::media {

void SourceFilter::Candidate::see(const Peer &source, uint32_t id, uint16_t sequence) {
  // The uint16_t cast lets sequence wraparound continue a run: lastSequence 65535 followed by 0
  // counts as consecutive.
  const bool continues = packets > 0 && from == source && ssrc == id && sequence == uint16_t(lastSequence + 1);
  if (!continues) {
    from = source;
    ssrc = id;
    packets = 0;
  }
  lastSequence = sequence;
  ++packets;
}

void SourceFilter::expect(const Peer &signalled) {
  signalled_ = signalled;
  learned_.reset();
  // The peer may have changed too: the first SSRC heard from now on is taken, and frees the old.
  if (ssrc_) replaced_ = ssrc_;
  ssrc_.reset();
  signalledHeard_ = false;
  windowStart_.reset();
  addressCandidates_.clear();
}

SourceFilter::Candidate &SourceFilter::candidateFor(const Peer &from) {
  for (Candidate &candidate : addressCandidates_) {
    if (candidate.from == from) return candidate;
  }
  // Once four addresses are on probation, the one with the fewest packets is reset and reused; on
  // a tie, min_element picks the earliest.
  if (addressCandidates_.size() < kLatchCandidates) return addressCandidates_.emplace_back();
  auto least = std::min_element(addressCandidates_.begin(), addressCandidates_.end(),
                                [](const Candidate &a, const Candidate &b) { return a.packets < b.packets; });
  *least = {};
  return *least;
}

bool SourceFilter::windowOpen(Clock::time_point now) {
  // The window starts at the first packet after expect(), not at expect() itself.
  if (!windowStart_) windowStart_ = now;
  return windowOpenAt(now);
}

bool SourceFilter::windowOpenAt(Clock::time_point now) const {
  return !windowStart_ || now - *windowStart_ < kLatchWindow;
}

bool SourceFilter::screen(const Peer &from, Clock::time_point now) const {
  if (from == signalled_ || (learned_ && from == *learned_)) return true;
  // Until a first packet sets windowStart_, windowOpenAt is true, so screening alone never closes
  // learning.
  return !learned_ && !signalledHeard_ && windowOpenAt(now);
}

SourceFilter::Verdict SourceFilter::rtp(const Peer &from, uint32_t ssrc, uint16_t sequence, Clock::time_point now) {
  const bool open = windowOpen(now);
  if (from == signalled_) {
    // Signalling is the authority: once the peer sends from where it said, nothing is learned.
    signalledHeard_ = true;
    if (!learned_) return heardFromAccepted(ssrc, sequence, now);
    // The signalled address wins over a learned one, and peerChanged sends our RTP back to it.
    learned_.reset();
    return switchTo(ssrc, now, true);
  }
  if (learned_ && from == *learned_) return heardFromAccepted(ssrc, sequence, now);
  if (learned_ || signalledHeard_ || !open) return {};
  Candidate &candidate = candidateFor(from);
  candidate.see(from, ssrc, sequence);
  if (candidate.packets < kLatchPackets) return {};
  learned_ = from;
  return switchTo(ssrc, now, true);
}

SourceFilter::Verdict SourceFilter::heardFromAccepted(uint32_t ssrc, uint16_t sequence, Clock::time_point now) {
  if (!ssrc_) return switchTo(ssrc, now, false);
  if (*ssrc_ == ssrc) {
    ssrcLastHeard_ = now;
    return {true, false, std::nullopt};
  }
  // Another SSRC from the peer's address: a restart once it is steady and the old one is silent.
  ssrcCandidate_.see(peer(), ssrc, sequence);
  // A new SSRC needs 5 consecutive packets, and the current one must have been silent for at least
  // 200 ms.
  if (ssrcCandidate_.packets < kLatchPackets || now - ssrcLastHeard_ < kSsrcQuiet) return {};
  return switchTo(ssrc, now, false);
}

SourceFilter::Verdict SourceFilter::switchTo(uint32_t ssrc, Clock::time_point now, bool peerChanged) {
  Verdict verdict{true, peerChanged, std::nullopt};
  // Right after expect(), ssrc_ is empty, so replaced_ supplies the SSRC to release, unless it is
  // the same one.
  std::optional<uint32_t> old = ssrc_ ? ssrc_ : replaced_;
  if (old && *old != ssrc) verdict.releasedSsrc = old;
  replaced_.reset();
  ssrc_ = ssrc;
  ssrcLastHeard_ = now;
  ssrcCandidate_ = {};
  return verdict;
}

bool SourceFilter::rtcp(const Peer &from, const Peer &signalledRtcp) const {
  // Only the address is compared with the RTP peer, not the port.
  return from == signalledRtcp || from.address == peer().address;
}

}  // namespace vx::media
