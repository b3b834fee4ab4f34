/*
 * Holds a fixed table of tones by kind, each with one or two frequencies and an on/off cadence,
 * and finds one by kind.
 */
#include "mediaengine/signals/ToneTable.hpp"

#include <array>

namespace vx::media {
namespace {

// European call-progress tones (425 Hz), a 1 kHz beep, and the DTMF grid.
constexpr std::array kTones{
    Tone{0, 1000, 0, 0, 0},      Tone{1, 425, 0, 0, 0},
    Tone{2, 425, 0, 1000, 4000}, Tone{3, 425, 0, 500, 500},
    Tone{4, 425, 0, 200, 4800},  Tone{8, 440, 480, 1000, 4000},
    Tone{9, 941, 1336, 0, 0},    Tone{10, 697, 1209, 0, 0},
    Tone{11, 697, 1336, 0, 0},   Tone{12, 697, 1477, 0, 0},
    Tone{13, 770, 1209, 0, 0},   Tone{14, 770, 1336, 0, 0},
    Tone{15, 770, 1477, 0, 0},   Tone{16, 852, 1209, 0, 0},
    Tone{17, 852, 1336, 0, 0},   Tone{18, 852, 1477, 0, 0},
    Tone{19, 941, 1209, 0, 0},   Tone{20, 941, 1477, 0, 0},
    Tone{21, 697, 1633, 0, 0},   Tone{22, 770, 1633, 0, 0},
    Tone{23, 852, 1633, 0, 0},   Tone{24, 941, 1633, 0, 0},
};

}  // namespace

// Walks the table in order and returns a pointer into a static array, valid for the whole program.
// Kinds 5 to 7 and any kind above 24 give nullptr. No entry sets defaultMs, so it is 0 in every
// entry.
const Tone *findTone(int kind) {
  for (const Tone &t : kTones)
    if (t.kind == kind) return &t;
  return nullptr;
}

}  // namespace vx::media
