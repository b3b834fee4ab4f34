#pragma once
// Call-progress and DTMF tones: frequencies and cadence per generator kind.
namespace vx::media {

struct Tone {
  int kind;
  double freq1, freq2;  // Hz, freq2 0 for a single tone
  int onMs, offMs;      // cadence; offMs 0 is a steady tone
  int defaultMs;        // length when the caller gives none; 0 plays until stopped
};

const Tone *findTone(int kind);
inline bool isDtmfKind(int kind) { return kind >= 9 && kind <= 24; }
// The RFC 4733 event number of a DTMF kind, and back.
inline int dtmfEventOfKind(int kind) { return kind - 9; }
inline int kindOfDtmfEvent(int event) { return event + 9; }

}  // namespace vx::media
