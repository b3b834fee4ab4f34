// Which sources the SRTP decoder may hold state for: a few unauthenticated ones at a time, made room
// for by a clear only from RTP's side, and every authenticated one with its rollover counter kept.
#include "mediaengine/rtp/SrtpSources.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vx::media {
namespace {

using Verdict = SrtpSources::Verdict;

constexpr std::size_t kRoom = 3;
constexpr bool kRtp = true, kRtcp = false;

// One packet at the decoder's input, or an authentication at its output, and what follows.
struct Step {
  enum { arrive, authenticate } what;
  uint32_t ssrc;
  bool rtp = kRtp;
  Verdict expected = Verdict::pass;
};

TEST(SrtpSources, AFewSourcesWaitUnauthenticatedAndOnlyRtpClearsForMore) {
  const Step steps[] = {
      {Step::arrive, 1},
      {Step::arrive, 2},
      {Step::arrive, 3, kRtcp},
      {Step::arrive, 1},                         // known: no room needed
      {Step::arrive, 4, kRtcp, Verdict::drop},  // full, and RTCP may not clear
      {Step::authenticate, 2},                  // leaves the pending ones: room for one
      {Step::arrive, 4, kRtcp},
      {Step::arrive, 5, kRtp, Verdict::clear},  // full: all pending go, 5 alone waits
      {Step::arrive, 2},                        // authenticated, never counted
      {Step::arrive, 1},                        // cleared: pending again
      {Step::arrive, 6},
      {Step::arrive, 7, kRtcp, Verdict::drop},
      {Step::arrive, 7, kRtp, Verdict::clear},
  };
  SrtpSources sources(kRoom);
  int n = 0;
  for (const Step &step : steps) {
    ++n;
    if (step.what == Step::authenticate) {
      sources.authenticated(step.ssrc);
      continue;
    }
    EXPECT_EQ(sources.arriving(step.ssrc, step.rtp), step.expected) << "step " << n << ", SSRC " << step.ssrc;
  }
}

TEST(SrtpSources, OnlyAuthenticatedSourcesKeepARolloverCounterAndKeepItUntilReadAgain) {
  SrtpSources sources(kRoom);
  sources.arriving(1, kRtp);
  sources.arriving(2, kRtp);
  sources.authenticated(1);
  EXPECT_EQ(sources.rolloverOf(1), std::nullopt) << "never cleared: the decoder has it";
  sources.keepRollover(1, 7);
  sources.keepRollover(2, 9);
  EXPECT_EQ(sources.rolloverOf(1), std::optional<uint32_t>(7));
  EXPECT_EQ(sources.rolloverOf(2), std::nullopt) << "a source never authenticated resumes nothing";
  // Cleared again before it asked for its key: the decoder had nothing to read, the kept one stays.
  for (uint32_t ssrc = 10; ssrc < 10 + 2 * kRoom; ++ssrc) sources.arriving(ssrc, kRtp);
  EXPECT_EQ(sources.rolloverOf(1), std::optional<uint32_t>(7));
  sources.reset();
  EXPECT_EQ(sources.rolloverOf(1), std::nullopt) << "a new decoder starts afresh";
}

}  // namespace
}  // namespace vx::media
