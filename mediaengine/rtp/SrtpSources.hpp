#pragma once
// The remote sources the SRTP decoder keeps state for (keys, replay window, rollover counter).
//
// The decoder sets that state up for every SSRC it is shown, before it knows whether the packet
// authenticates, and keeps it; it can let go of all of it at once, but not of one source alone. So
// the sources not yet authenticated are counted, and once more than a few are pending, the decoder's
// state is cleared. A source that authenticated is never forgotten: its rollover counter, read just
// before a clear, is handed back to the decoder when the source's next packet asks for its key, so
// it lasts the whole call. Whatever SSRCs arrive, the decoder holds at most the pending few and the
// authenticated ones.
//
// Not thread-safe: the owner serialises calls.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vx::media {

class SrtpSources {
 public:
  enum class Verdict {
    pass,   // the decoder may see the packet
    clear,  // it may, once the decoder's state is cleared (read the rollover counters first)
    drop,   // it may not: there is no room, and the caller may not clear
  };

  explicit SrtpSources(std::size_t maxPending) : maxPending_(maxPending) {}

  // A packet of `ssrc` goes to the decoder. Only a caller that sees every packet whose rollover
  // counter could change (RTP's thread) may clear, so that none changes between the read and the clear.
  Verdict arriving(uint32_t ssrc, bool mayClear);
  // A packet of `ssrc` passed authentication.
  void authenticated(uint32_t ssrc);
  // The rollover counter the decoder had for `ssrc` just before a clear; ignored for a source that
  // has not authenticated.
  void keepRollover(uint32_t ssrc, uint32_t rollover);
  // What the decoder is to resume `ssrc` with, if it has been cleared while authenticated.
  std::optional<uint32_t> rolloverOf(uint32_t ssrc) const;
  void reset();

 private:
  std::size_t maxPending_;
  std::unordered_set<uint32_t> pending_;  // not yet authenticated, since the last clear
  std::unordered_map<uint32_t, std::optional<uint32_t>> proven_;  // with the rollover kept at a clear
};

}  // namespace vx::media
