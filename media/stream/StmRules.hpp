#pragma once
// The stream manager's fixed numbers and the rules it applies to settings: bandwidth by connection type,
// gain clamping, signal-processing module bits, tone kinds and coder priorities.
#include <string>
#include <vector>

#include "params/CVXAudioParam.hpp"
#include "mediaengine/include/VXSSip.h"

namespace vx::stm {

inline constexpr const char* kChannel = "STM";
inline constexpr const char* kApplicationName = "VXPhoneSIP W32 5.05.69";
inline constexpr const char* kLoopbackAddress = "127.0.0.1";
inline constexpr int kMaxCoders = VX_CODER_MAX_LIST;
inline constexpr int kDtmfDurationMs = 150;
inline constexpr int kConferenceCoder = VX_CODER_PCMU;
inline constexpr int kConferencePacketMs = 30;
inline constexpr unsigned kLevelMax = 65535;
inline constexpr unsigned kAecMinClockMHz = 389;  // AEC switches itself on for a speakerphone above this
inline constexpr int kNameBytes = 256;             // device, format and coder names read from the engine

// tNetworkAdapterType, the network parameter ConnectionType.
enum ConnectionType : unsigned { kModem = 0, k128K = 1, k256K = 2, kLan = 3 };
// tAudioDeviceType, the audio parameter DeviceType.
enum AudioDeviceType : unsigned { kHeadset = 0, kSpeakerphone = 1, kHandset = 2 };
// tAudioFileType.
enum AudioFileType : int {
  kFileRinging = 0,
  kFileRingback = 1,
  kFileDialTone = 2,
  kFileOnHold = 3,
  kFileBusy = 4,
  kFileBeep = 5,
};

struct Bandwidth {
  long upload;  // bit/s, -1 no limit
  long download;
};
Bandwidth BandwidthFor(unsigned connectionType);

// Gain as the generators take it: below -9 mutes (-99), -9..9 in tenths, from 10 the top (99).
int ClampGain(int gain);

// The engine's module bits for the audio parameters; `clockMHz` is the processor clock right now.
unsigned ModuleBits(const VXAudioParam& audio, unsigned clockMHz);
// The fastest processor clock the system reports now, 0 when it cannot be read.
unsigned ProcessorClockMHz();

// Generator kind of a tAudioFileType, -1 for a type that has none.
int ToneKindForAudioFile(int type);
// Generator kind of a DTMF digit ("0".."9", "*", "#", "A".."D" in either case), -1 for anything else.
int DtmfKind(char digit);
// The digit of a DTMF generator kind 9..24, 0 for any other kind.
char DtmfDigit(long kind);
inline bool IsDtmfKind(int kind) { return kind >= VX_TONE_DTMF_FIRST && kind <= VX_TONE_DTMF_LAST; }

// The priority order after moving `coder` to `rank` (0 is the top): every coder keeps twice its rank,
// the moved one gets the odd value just above or below its new place. Unknown coders change nothing.
std::vector<int> CoderPriorityOrder(const std::vector<int>& order, int coder, int rank);

}  // namespace vx::stm
