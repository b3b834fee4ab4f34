// vxtone: the demo's audio ends. Writes a tone as a WAV file, and tells whether a recording holds
// a tone (the share of its energy at that frequency, Goertzel).
//   vxtone write FILE HZ SECONDS      a sine at HZ, 16 kHz mono
//   vxtone check FILE HZ [OTHER_HZ]   exit 0 when HZ dominates the last seconds of FILE (and OTHER_HZ does not)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mediaengine/engine/WavSamples.hpp"
#include "mediaengine/signals/ToneShare.hpp"

namespace {

constexpr int kRate = 16000;
constexpr double kCheckedSeconds = 1.0;  // the end of the recording, when media surely flowed
constexpr double kHeard = 0.3;           // share of energy a heard tone has at least
constexpr double kAbsent = 0.05;         // share an absent tone has at most
constexpr double kSilence = 50;          // RMS below which a recording counts as silent

int usage() {
  std::fprintf(stderr, "usage: vxtone write FILE HZ SECONDS | vxtone check FILE HZ [OTHER_HZ]\n");
  return 3;
}

bool number(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && *value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  std::string verb = argv[1], file = argv[2];
  double hz = 0, other = 0;
  if (!number(argv[3], &hz)) return usage();
  if (verb == "write" && argc == 5) {
    double seconds = 0;
    if (!number(argv[4], &seconds)) return usage();
    vx::media::writeWav(file, vx::media::sine(hz, kRate, seconds), kRate);
    return 0;
  }
  if (verb != "check" || argc > 5 || (argc == 5 && !number(argv[4], &other))) return usage();
  auto wav = vx::media::readWav(file);
  if (!wav || wav->rate <= 0) {
    std::printf("%s: no recording\n", file.c_str());
    return 1;
  }
  std::size_t n = static_cast<std::size_t>(kCheckedSeconds * wav->rate);
  std::vector<int16_t> end = wav->samples.size() > n ? std::vector<int16_t>(wav->samples.end() - n, wav->samples.end())
                                                     : wav->samples;
  double share = vx::media::toneShare(end, wav->rate, hz);
  double otherShare = other > 0 ? vx::media::toneShare(end, wav->rate, other) : 0;
  double level = vx::media::rms(end);
  bool heard = level > kSilence && share > kHeard && otherShare < kAbsent;
  std::printf("%s: %.1f s recorded, %.0f Hz share %.2f%s, level %.0f: %s\n", file.c_str(),
              static_cast<double>(wav->samples.size()) / wav->rate, hz, share,
              other > 0 ? (", " + std::to_string(static_cast<int>(other)) + " Hz share " +
                           std::to_string(otherShare).substr(0, 4)).c_str() : "",
              level, heard ? "tone heard" : "tone NOT heard");
  return heard ? 0 : 1;
}
