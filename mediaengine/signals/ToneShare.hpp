#pragma once
// How much of a signal's energy sits at one frequency (Goertzel): the ear of the demo's tone check
// and of the audio tests.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vx::media {

// Share of the signal's energy at `freq` Hz, 0..1 (a clean sine at that frequency gives about 1).
inline double toneShare(const std::vector<int16_t> &samples, int rate, double freq) {
  if (samples.empty()) return 0;
  const double w = 2 * std::numbers::pi * freq / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0, energy = 0;
  for (int16_t x : samples) {
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += static_cast<double>(x) * x;
  }
  if (energy <= 0) return 0;
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2 * power / (static_cast<double>(samples.size()) * energy);
}

// Root mean square level of the samples (full scale 32768).
inline double rms(const std::vector<int16_t> &samples) {
  double sum = 0;
  for (int16_t x : samples) sum += static_cast<double>(x) * x;
  return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

}  // namespace vx::media
