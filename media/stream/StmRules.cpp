/*
 * Pure helpers for the stream: bandwidth per connection type, tone gain scaling, voice processing
 * module bits, processor clock, and the mappings for audio file types, DTMF digits and coder
 * priority.
 */
#include "media/stream/StmRules.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace vx::stm {
namespace {

constexpr int kGainMute = -99;
constexpr int kGainTop = 99;
constexpr int kGainStep = 10;  // tenths of dB
constexpr int kGainRange = 9;

struct AudioFileKind {
  int type;
  int kind;
};
constexpr AudioFileKind kAudioFileKinds[] = {
    {kFileBeep, VX_TONE_BEEP},         {kFileDialTone, VX_TONE_DIAL}, {kFileRingback, VX_TONE_RINGBACK},
    {kFileBusy, VX_TONE_BUSY},         {kFileOnHold, VX_TONE_HOLD},   {kFileRinging, VX_TONE_RINGING},
};

constexpr char kDtmfDigits[] = "0123456789*#ABCD";  // kinds 9..24 in order

}  // namespace

Bandwidth BandwidthFor(unsigned connectionType) {
  switch (connectionType) {
    case kModem: return {33600, 56000};
    case k128K: return {64000, 128000};
    case k256K: return {64000, 256000};
    // Any other connection type yields -1 for both values.
    default: return {-1, -1};
  }
}

// Gains -9..9 become tenths of dB, e.g. 3 gives 30 and -9 gives -90. Anything below -9 gives -99
// and anything above 9 gives 99.
int ClampGain(int gain) {
  if (gain < -kGainRange) return kGainMute;
  if (gain > kGainRange) return kGainTop;
  return gain * kGainStep;
}

unsigned ModuleBits(const VXAudioParam& audio, unsigned clockMHz) {
  unsigned bits = VX_MODULE_BASE;
  if (audio.UseVAD) bits |= VX_MODULE_VAD;
  if (audio.UseNR) bits |= VX_MODULE_NR;
  // UseAGC 1 forces AGC; 0 enables it for every device type but the handset; any other value
  // leaves it off.
  if (audio.UseAGC == 1 || (audio.UseAGC == 0 && audio.DeviceType != kHandset)) bits |= VX_MODULE_AGC;
  // AEC needs UseAEC 1, or 0 on a speakerphone whose clock exceeds kAecMinClockMHz; an unknown
  // clock of 0 never qualifies.
  if (audio.UseAEC == 1 || (audio.UseAEC == 0 && audio.DeviceType == kSpeakerphone && clockMHz > kAecMinClockMHz))
    bits |= VX_MODULE_AEC;
  return bits;
}

unsigned ProcessorClockMHz() {
  // The kernel's current clock of each core; the fastest one counts.
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  double best = 0;
  while (std::getline(in, line)) {
    // Only lines beginning "cpu MHz" count, e.g. "cpu MHz : 2400.000" gives 2400.
    if (line.rfind("cpu MHz", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    best = std::max(best, std::strtod(line.c_str() + colon + 1, nullptr));
  }
  if (best > 0) return static_cast<unsigned>(best);
  std::ifstream freq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");  // kHz
  unsigned long kHz = 0;
  // Converts kHz to MHz, e.g. 1800000 gives 1800; the result is 0 when neither source yields a
  // value.
  if (freq >> kHz) return static_cast<unsigned>(kHz / 1000);
  return 0;
}

int ToneKindForAudioFile(int type) {
  for (const AudioFileKind& row : kAudioFileKinds)
    if (row.type == type) return row.kind;
  // -1 for a type that has no tone.
  return -1;
}

int DtmfKind(char digit) {
  // Lower-case letters match too, so 'b' gives the same kind as 'B'. The kind is
  // VX_TONE_DTMF_FIRST plus the index, e.g. '#' at index 11 gives VX_TONE_DTMF_FIRST + 11.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
  for (int i = 0; kDtmfDigits[i]; ++i)
    if (digit != 0 && kDtmfDigits[i] == upper) return VX_TONE_DTMF_FIRST + i;
  return -1;
}

char DtmfDigit(long kind) {
  // The inverse of DtmfKind; 0 outside the DTMF range.
  return kind >= VX_TONE_DTMF_FIRST && kind <= VX_TONE_DTMF_LAST ? kDtmfDigits[kind - VX_TONE_DTMF_FIRST] : 0;
}

std::vector<int> CoderPriorityOrder(const std::vector<int>& order, int coder, int rank) {
  const auto found = std::find(order.begin(), order.end(), coder);
  // An unknown coder leaves the order unchanged; this also covers an empty list before the clamp.
  if (found == order.end()) return order;
  const int from = static_cast<int>(found - order.begin());
  // An out-of-range rank moves to the nearest end, e.g. rank 9 among 4 coders becomes 3.
  rank = std::clamp(rank, 0, static_cast<int>(order.size()) - 1);
  std::vector<std::pair<int, int>> weighted;  // (priority, coder); lower sorts first
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    // The others keep the even priority 2i. The moved coder gets an odd value that sits just
    // before the coder at `rank` when moving up, or just after it when moving down. Example
    // [a,b,c,d], c (from 2) to rank 0: -1 against 0,2,6 gives [c,a,b,d]; to rank 3: 7 gives
    // [a,b,d,c].
    const int priority = order[i] != coder ? 2 * i : (rank < from ? 2 * rank - 1 : 2 * rank + 1);
    weighted.emplace_back(priority, order[i]);
  }
  std::sort(weighted.begin(), weighted.end());
  std::vector<int> result;
  for (const auto& [priority, c] : weighted) result.push_back(c);
  return result;
}

}  // namespace vx::stm
