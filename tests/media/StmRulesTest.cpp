// The stream manager's rules as tables: gains, tone kinds, bandwidths, module bits, coder priorities,
// and what a stream report and a handset event raise.
#include <gtest/gtest.h>

#include "media/handset/CVXHandset.hpp"
#include "media/stream/CVXStm.hpp"
#include "media/stream/StmReports.hpp"
#include "media/stream/StmRules.hpp"
#include "tests/media/RecordingNotify.hpp"

namespace vx::test {
namespace {

using namespace vx::stm;

// Gains are clamped to -9..9 and stored in tenths, with a ceiling of 99: -3 becomes -30 and 9
// becomes 90, while 10 and -10 fall outside the range and store 99 and -99 instead of 100 and
// -100.
TEST(StmRules, GainIsClampedIntoTenths) {
  const std::pair<int, int> cases[] = {{-100, -99}, {-10, -99}, {-9, -90}, {-3, -30}, {0, 0},
                                       {9, 90},     {10, 99},   {12, 99},  {1000, 99}};
  for (auto [gain, stored] : cases) EXPECT_EQ(ClampGain(gain), stored) << gain;
}

TEST(StmRules, DtmfDigitsMapToTheirKindsAndBack) {
  // The digits '0' to '9' map to kinds 9 to 18, '*' and '#' map to 19 and 20, and 'A' to 'D' map
  // to 21 to 24 in either case. Any other character gives -1.
  const std::pair<char, int> cases[] = {{'0', 9},  {'9', 18}, {'*', 19}, {'#', 20}, {'A', 21}, {'b', 22},
                                        {'D', 24}, {'d', 24}, {'x', -1}, {'E', -1}, {'\0', -1}, {' ', -1}};
  for (auto [digit, kind] : cases) {
    EXPECT_EQ(DtmfKind(digit), kind) << digit;
    // The reverse mapping is checked only for real kinds, and it is compared in upper case because
    // a lower-case 'b' comes back as 'B'.
    if (kind > 0) {
      EXPECT_EQ(DtmfDigit(kind), std::toupper(digit)) << digit;
    }
  }
  // Kinds just outside 9..24 map back to digit 0.
  EXPECT_EQ(DtmfDigit(8), 0);
  EXPECT_EQ(DtmfDigit(25), 0);
}

TEST(StmRules, AudioFileTypesDefineTheirToneKinds) {
  // Each audio file type has a fixed tone kind; 6 and -1 are not file types and give -1.
  const std::pair<int, int> cases[] = {{kFileRinging, 8}, {kFileRingback, 2}, {kFileDialTone, 1}, {kFileOnHold, 4},
                                       {kFileBusy, 3},    {kFileBeep, 0},      {6, -1},            {-1, -1}};
  for (auto [type, kind] : cases) EXPECT_EQ(ToneKindForAudioFile(type), kind) << type;
}

TEST(StmRules, BandwidthFollowsTheConnectionType) {
  struct Case {
    unsigned type;
    long upload, download;
  } const cases[] = {{kModem, 33600, 56000}, {k128K, 64000, 128000}, {k256K, 64000, 256000}, {kLan, -1, -1}, {9, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(BandwidthFor(c.type).upload, c.upload) << c.type;
    EXPECT_EQ(BandwidthFor(c.type).download, c.download) << c.type;
  }
}

// Bit 0x8 is always set. VAD adds 0x4 and NR adds 0x10. For AGC, 1 means forced on (0x2), 0 means
// on unless the device is a handset, and 2 means off. For AEC, 1 means forced on (0x1), 0 means on
// only for a speakerphone with a clock of at least 390, and 2 means off.
TEST(StmRules, ModuleBitsFollowTheAudioParameters) {
  struct Case {
    DWORD vad, nr, agc, aec, device;
    unsigned clock;
    unsigned bits;
  } const cases[] = {
      {0, 0, 2, 2, kHeadset, 3000, 0x8},                   // only the base module
      {1, 1, 2, 2, kHeadset, 3000, 0x8 | 0x4 | 0x10},      // VAD and NR as set
      {0, 0, 1, 2, kHandset, 3000, 0x8 | 0x2},             // AGC forced on
      {0, 0, 0, 2, kHeadset, 3000, 0x8 | 0x2},             // AGC automatic: on but for a handset
      {0, 0, 0, 2, kHandset, 3000, 0x8},                   //
      {0, 0, 2, 1, kHeadset, 100, 0x8 | 0x1},              // AEC forced on
      {0, 0, 2, 0, kSpeakerphone, 390, 0x8 | 0x1},         // AEC automatic: a fast speakerphone
      {0, 0, 2, 0, kSpeakerphone, 389, 0x8},               //   not at 389 MHz
      {0, 0, 2, 0, kHeadset, 3000, 0x8},                   //   nor for a headset
  };
  for (const Case& c : cases) {
    VXAudioParam audio{};
    audio.UseVAD = c.vad;
    audio.UseNR = c.nr;
    audio.UseAGC = c.agc;
    audio.UseAEC = c.aec;
    audio.DeviceType = c.device;
    EXPECT_EQ(ModuleBits(audio, c.clock), c.bits) << c.vad << c.nr << c.agc << c.aec << c.device << " " << c.clock;
  }
}

// The coder is taken out and put back at its rank, which is clamped to the list: rank 9 puts it
// last and rank -4 puts it first. An unknown coder, such as 77, leaves the order unchanged.
TEST(StmRules, CoderPriorityMovesOneCoderToItsRank) {
  const std::vector<int> order = {0, 8, 9, 111};
  struct Case {
    int coder, rank;
    std::vector<int> expected;
  } const cases[] = {
      {111, 0, {111, 0, 8, 9}}, {111, 1, {0, 111, 8, 9}}, {0, 2, {8, 9, 0, 111}}, {0, 3, {8, 9, 111, 0}},
      {8, 1, {0, 8, 9, 111}},   {9, 9, {0, 8, 111, 9}},   {77, 0, {0, 8, 9, 111}}, {8, -4, {8, 0, 9, 111}},
  };
  for (const Case& c : cases) EXPECT_EQ(CoderPriorityOrder(order, c.coder, c.rank), c.expected) << c.coder << "@" << c.rank;
}

// The return value says whether a notification was raised. Line -1 suppresses the line-bound
// reports (silence, end of play, DTMF) but not the meters. For DTMF, b is a tone kind turned back
// into a digit, so 25 raises nothing. Generator, first-media and unknown events raise nothing.
TEST(StmReports, EachReportRaisesItsNotification) {
  struct Case {
    std::int32_t line;
    int event;
    long a, b;
    const char* raised;  // null: nothing
  } const cases[] = {
      {2, STMEVENT_MONITOR, STMMONITOR_SILENCE, 0, "OnSilence(2)"},
      {-1, STMEVENT_MONITOR, STMMONITOR_SILENCE, 0, nullptr},  // the dialog has handed its line back
      {-1, STMEVENT_MONITOR, STMMONITOR_MICRO, 300, "OnMicroMeter(300)"},
      {0, STMEVENT_MONITOR, STMMONITOR_SPEAKERS, 65535, "OnSpeakersMeter(65535)"},
      {0, STMEVENT_MONITOR, 7, 1, nullptr},
      {1, STMEVENT_PLAYER, 0, 0, "OnEndPlay(1)"},
      {-1, STMEVENT_PLAYER, 0, 0, nullptr},
      {0, STMEVENT_LEVEL, 0, 1200, "OnLevelMicro(1200)"},
      {0, STMEVENT_LEVEL, 1, 1300, "OnLevelSpeakers(1300)"},
      {3, STMEVENT_DTMF, 0, 9, "OnDTMF(3,0)"},
      {3, STMEVENT_DTMF, 0, 20, "OnDTMF(3,#)"},
      {3, STMEVENT_DTMF, 0, 22, "OnDTMF(3,B)"},
      {3, STMEVENT_DTMF, 0, 25, nullptr},
      {-1, STMEVENT_DTMF, 0, 9, nullptr},
      {0, STMEVENT_GENERATOR, 5, 0, nullptr},
      {0, STMEVENT_FIRSTMEDIA, 5, 0, nullptr},
      {0, 4, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case keeps earlier notifications out of the comparison.
    RecordingNotify notify;
    EXPECT_EQ(ReportStreamEvent(notify, c.line, c.event, c.a, c.b), c.raised != nullptr) << c.event;
    const auto calls = notify.Take();
    if (c.raised) {
      EXPECT_EQ(calls, std::vector<std::string>{c.raised}) << c.event;
    } else {
      EXPECT_TRUE(calls.empty()) << c.event << " raised " << (calls.empty() ? "" : calls[0]);
    }
  }
}

// Events 2 to 7, 9 and 11 map in order to function keys 0 to 7, and events 8, 10, 12 and -1 raise
// nothing. For event 6, the sign of value1 gives pressed, 0x7FFF and 0x8000 set data to 1 and 2,
// and the values 5 and 0 raise nothing.
TEST(HandsetEvents, EachEventRaisesItsPhoneNotification) {
  struct Case {
    int event;
    long value1, value2;
    const char* raised;  // null: nothing
  } const cases[] = {
      {0, 0, 1, "OnPhoneOffHook(1,1)"},  {0, 1, 0, "OnPhoneOffHook(0,0)"},  {1, '7', 0, "OnPhoneKey(7)"},
      {2, 1, 0, "OnPhoneFunctionKey(0,0,1)"}, {2, 0, 0, "OnPhoneFunctionKey(0,0,0)"},
      {3, 0, 0, "OnPhoneFunctionKey(1,0,1)"}, {4, 0, 0, "OnPhoneFunctionKey(2,0,1)"},
      {5, 42, 0, "OnPhoneFunctionKey(3,42,1)"}, {6, 1, 0, "OnPhoneFunctionKey(4,0,1)"},
      {6, -1, 0, "OnPhoneFunctionKey(4,0,0)"}, {6, 0x7FFF, 0, "OnPhoneFunctionKey(4,1,1)"},
      {6, 0x8000, 0, "OnPhoneFunctionKey(4,2,1)"}, {6, 5, 0, nullptr}, {6, 0, 0, nullptr},
      {7, 0, 0, "OnPhoneFunctionKey(5,0,1)"}, {8, 0, 0, nullptr}, {9, 0, 0, "OnPhoneFunctionKey(6,0,1)"},
      {10, 0, 0, nullptr}, {11, 0, 0, "OnPhoneFunctionKey(7,0,1)"}, {12, 0, 0, nullptr}, {-1, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    RecordingNotify notify;
    EXPECT_EQ(HandsetEventNotify(notify, c.event, c.value1, c.value2), c.raised != nullptr) << c.event;
    const auto calls = notify.Take();
    if (c.raised) {
      EXPECT_EQ(calls, std::vector<std::string>{c.raised}) << c.event << "/" << c.value1;
    } else {
      EXPECT_TRUE(calls.empty()) << c.event << "/" << c.value1;
    }
  }
}

}  // namespace
}  // namespace vx::test
