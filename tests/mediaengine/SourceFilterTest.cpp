// Which received RTP a session takes: the signalled peer at once, a NATed peer once it has shown a
// steady stream in the window after signalling, never a third party, one SSRC at a time.
#include "mediaengine/rtp/SourceFilter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vx::media {
namespace {

using std::chrono::milliseconds;

const Peer kSignalled{"127.0.0.1", 4000};
const Peer kNat{"127.0.0.6", 5000};      // where the NATed peer really sends from
const Peer kIntruder{"127.0.0.5", 6000};

// One received packet and what the filter must say of it.
struct Packet {
  Peer from;
  uint32_t ssrc;
  uint16_t sequence;
  int atMs;  // since the signalling
  bool accept;
  bool peerChanged = false;
  std::optional<uint32_t> released = std::nullopt;
};

// `count` packets of one source 20 ms apart from `atMs` on, all with the same verdict.
std::vector<Packet> run(const Peer &from, uint32_t ssrc, uint16_t firstSequence, int atMs, int count, bool accept) {
  std::vector<Packet> packets;
  for (int i = 0; i < count; ++i)
    packets.push_back({from, ssrc, static_cast<uint16_t>(firstSequence + i), atMs + 20 * i, accept});
  return packets;
}

std::vector<Packet> operator+(std::vector<Packet> a, const std::vector<Packet> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char *name;
  std::vector<Packet> packets;
  Peer sendsTo;  // where our RTP goes after the last packet
};

// The NATed peer's fifth steady packet teaches its address.
std::vector<Packet> natLearned(int atMs = 0) {
  auto packets = run(kNat, 7, 100, atMs, kLatchPackets - 1, false);
  packets.push_back({kNat, 7, static_cast<uint16_t>(100 + kLatchPackets - 1), atMs + 20 * (kLatchPackets - 1), true, true});
  return packets;
}

const Case kCases[] = {
    {"SignalledPeerIsTakenAtOnceAndAThirdPartyNever",
     run(kSignalled, 1, 10, 0, 3, true) + run(kIntruder, 9, 1, 60, 20, false) + run(kSignalled, 1, 13, 500, 2, true),
     kSignalled},
    {"NatedPeerIsLearnedFromItsFifthSteadyPacket", natLearned() + run(kNat, 7, 105, 100, 3, true), kNat},
    {"ALearnedPeerIsNeverLeftForAThirdParty", natLearned() + run(kIntruder, 9, 1, 200, 30, false), kNat},
    {"ThirdPartyBeforeTheSignalledPeerIsNotLearnedOnceThePeerSpeaks",
     run(kSignalled, 1, 10, 0, 1, true) + run(kIntruder, 9, 1, 20, 10, false), kSignalled},
    {"AThirdPartyBetweenThePeersPacketsDoesNotBreakItsRun",
     {{kNat, 7, 100, 0, false}, {kIntruder, 9, 1, 10, false}, {kNat, 7, 101, 20, false}, {kIntruder, 9, 2, 30, false},
      {kNat, 7, 102, 40, false}, {kIntruder, 9, 50, 50, false}, {kNat, 7, 103, 60, false},
      {kNat, 7, 104, 80, true, true}, {kIntruder, 9, 51, 90, false}},
     kNat},
    {"AnSsrcPerPacketIsNeverLearned",
     {{kNat, 1, 1, 0, false}, {kNat, 2, 2, 20, false}, {kNat, 3, 3, 40, false}, {kNat, 4, 4, 60, false},
      {kNat, 5, 5, 80, false}, {kNat, 6, 6, 100, false}, {kNat, 7, 7, 120, false}},
     kSignalled},
    {"ASequenceGapStartsTheProbationAgain",
     run(kNat, 7, 100, 0, 3, false) + run(kNat, 7, 110, 60, kLatchPackets - 1, false), kSignalled},
    {"NothingIsLearnedAfterTheWindow",
     run(kIntruder, 9, 1, 0, 1, false) + run(kNat, 7, 100, static_cast<int>(kLatchWindow.count()), 10, false),
     kSignalled},
    {"TheSignalledPeerWinsOverALearnedOne",
     natLearned() + std::vector<Packet>{{kSignalled, 1, 50, 200, true, true, 7u}} + run(kNat, 7, 106, 220, 5, false),
     kSignalled},
    {"ARestartedPeerIsFollowedOnceSteadyAndTheOldSsrcQuiet",
     run(kSignalled, 1, 10, 0, 5, true) + run(kSignalled, 2, 500, 300, kLatchPackets - 1, false) +
         std::vector<Packet>{{kSignalled, 2, static_cast<uint16_t>(500 + kLatchPackets - 1), 300 + 20 * (kLatchPackets - 1),
                              true, false, 1u}} +
         run(kSignalled, 1, 15, 500, 3, false),
     kSignalled},
    {"ASecondSsrcBesideAnActiveOneIsNotHeard",
     run(kSignalled, 1, 10, 0, 20, true) + run(kSignalled, 2, 500, 5, 10, false) + run(kSignalled, 1, 30, 400, 1, true),
     kSignalled},
};

class SourceFilterTable : public ::testing::TestWithParam<Case> {};

TEST_P(SourceFilterTable, EachPacketGetsItsVerdict) {
  const Case &c = GetParam();
  SourceFilter filter;
  filter.expect(kSignalled);
  const auto signalledAt = SourceFilter::Clock::now();
  for (std::size_t i = 0; i < c.packets.size(); ++i) {
    const Packet &p = c.packets[i];
    SourceFilter::Verdict v = filter.rtp(p.from, p.ssrc, p.sequence, signalledAt + milliseconds(p.atMs));
    EXPECT_EQ(v.accept, p.accept) << "packet " << i << " from " << p.from.address;
    EXPECT_EQ(v.peerChanged, p.peerChanged) << "packet " << i;
    EXPECT_EQ(v.releasedSsrc, p.released) << "packet " << i;
  }
  EXPECT_EQ(filter.peer(), c.sendsTo);
}

INSTANTIATE_TEST_SUITE_P(Packets, SourceFilterTable, ::testing::ValuesIn(kCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(SourceFilter, NewSignallingForgetsTheLearnedPeerAndOpensTheWindowAgain) {
  SourceFilter filter;
  filter.expect(kSignalled);
  auto t = SourceFilter::Clock::now();
  for (const Packet &p : natLearned()) filter.rtp(p.from, p.ssrc, p.sequence, t + milliseconds(p.atMs));
  ASSERT_EQ(filter.peer(), kNat);
  filter.expect(kSignalled);
  EXPECT_EQ(filter.peer(), kSignalled);
  // Long after the first window, the first packet after the new signalling opens a new one.
  const auto later = t + kLatchWindow * 3;
  for (const Packet &p : natLearned()) {
    EXPECT_EQ(filter.rtp(p.from, p.ssrc, p.sequence, later + milliseconds(p.atMs)).accept, p.accept);
  }
  EXPECT_EQ(filter.peer(), kNat) << "the window starts with the first packet after the signalling";
}

TEST(SourceFilter, RtcpCountsFromThePeersAddressOnly) {
  SourceFilter filter;
  filter.expect(kSignalled);
  const Peer signalledRtcp{"127.0.0.1", 4001};
  EXPECT_TRUE(filter.rtcp(signalledRtcp, signalledRtcp));
  EXPECT_TRUE(filter.rtcp({"127.0.0.1", 4999}, signalledRtcp));
  EXPECT_FALSE(filter.rtcp({"127.0.0.5", 4001}, signalledRtcp));
  auto t = SourceFilter::Clock::now();
  for (const Packet &p : natLearned()) filter.rtp(p.from, p.ssrc, p.sequence, t + milliseconds(p.atMs));
  EXPECT_TRUE(filter.rtcp({"127.0.0.6", 5001}, signalledRtcp));
  EXPECT_FALSE(filter.rtcp({"127.0.0.5", 4001}, signalledRtcp));
}

// Packets still to be authenticated are screened: they reach authentication from wherever the peer
// may yet be learned, but a flood of them teaches nothing and does not start the learning window.
TEST(SourceFilter, ScreeningPassesPossiblePeersOnAndTeachesNothing) {
  SourceFilter filter;
  filter.expect(kSignalled);
  const auto t = SourceFilter::Clock::now();
  for (int i = 0; i < 3 * kLatchPackets; ++i) EXPECT_TRUE(filter.screen(kIntruder, t + milliseconds(20 * i)));
  EXPECT_EQ(filter.peer(), kSignalled) << "a screened packet taught an address";
  // Far past a window the screening could have started, the peer's first proven packet opens it.
  const auto later = t + kLatchWindow * 2;
  for (const Packet &p : natLearned()) filter.rtp(p.from, p.ssrc, p.sequence, later + milliseconds(p.atMs));
  ASSERT_EQ(filter.peer(), kNat);
  struct Screened {
    Peer from;
    bool passes;
  } learned[] = {{kNat, true}, {kSignalled, true}, {kIntruder, false}};
  for (const Screened &c : learned) EXPECT_EQ(filter.screen(c.from, later), c.passes) << c.from.address;

  SourceFilter heard;
  heard.expect(kSignalled);
  heard.rtp(kSignalled, 1, 10, t);
  EXPECT_TRUE(heard.screen(kSignalled, t));
  EXPECT_FALSE(heard.screen(kNat, t)) << "nothing is learned once the signalled address was heard";
  SourceFilter closed;
  closed.expect(kSignalled);
  closed.rtp(kIntruder, 9, 1, t);
  EXPECT_FALSE(closed.screen(kNat, t + kLatchWindow)) << "the window closed";
}

}  // namespace
}  // namespace vx::media
