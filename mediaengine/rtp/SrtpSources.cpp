/*
 * Tracks which SSRCs the decoder holds state for, deciding per packet whether it may pass or
 * forces a clear, and keeps proven sources' rollover counters across clears.
 */
#include "mediaengine/rtp/SrtpSources.hpp"

namespace vx::media {

SrtpSources::Verdict SrtpSources::arriving(uint32_t ssrc, bool mayClear) {
  if (proven_.contains(ssrc) || pending_.contains(ssrc)) return Verdict::pass;
  if (pending_.size() < maxPending_) {
    pending_.insert(ssrc);
    return Verdict::pass;
  }
  if (!mayClear) return Verdict::drop;
  // The clear drops all decoder state, so only the new source is pending; proven sources stay.
  pending_ = {ssrc};
  return Verdict::clear;
}

void SrtpSources::authenticated(uint32_t ssrc) {
  pending_.erase(ssrc);
  proven_.try_emplace(ssrc);
}

void SrtpSources::keepRollover(uint32_t ssrc, uint32_t rollover) {
  auto it = proven_.find(ssrc);
  if (it != proven_.end()) it->second = rollover;
}

std::optional<uint32_t> SrtpSources::rolloverOf(uint32_t ssrc) const {
  auto it = proven_.find(ssrc);
  return it == proven_.end() ? std::nullopt : it->second;
}

void SrtpSources::reset() {
  pending_.clear();
  proven_.clear();
}

}  // namespace vx::media
