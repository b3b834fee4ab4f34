/*
 * Reads and writes mono WAV files for tones and tests, and makes the sine they hold. readWav loads
 * the whole file, checks the RIFF header against the file's size, then walks the chunks: the fmt
 * chunk sets format, channels, rate and bits, and the first data chunk is decoded into 16-bit
 * samples through ulawToLinear or alawToLinear, or read directly for PCM16. writeWav writes the
 * 44-byte PCM16 mono header and then the samples, often ones sine made.
 */
#pragma once
// Small WAV reader and writer for the demo's tone files and the audio tests (PCM16, u-law, A-law;
// mono), and the sine they are made of.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace vx::media {

struct Wav {
  int format = 0;  // 1 PCM, 6 A-law, 7 u-law
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // decoded, first channel
};

// Expands one G.711 u-law byte to linear PCM; the byte is inverted first, then its low four bits
// and segment bits build the magnitude, and the top bit gives the sign.
inline int16_t ulawToLinear(uint8_t u) {
  u = ~u;
  int t = ((u & 0x0f) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

inline int16_t alawToLinear(uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0f) << 4;
  const int seg = (a & 0x70) >> 4;
  if (seg == 0) t += 8;
  else if (seg == 1) t += 0x108;
  else t = (t + 0x108) << (seg - 1);
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

// Reads a complete WAV file; nothing when the file is missing, cut short or its header lies.
inline std::optional<Wav> readWav(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  auto u16 = [&](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return {};
  // The RIFF length counts everything after its 8-byte header, so a 1000-byte file must say 992; a
  // file that is cut short or has trailing bytes is refused.
  if (u32(4) + 8 != b.size()) return {};  // the RIFF length must match the file
  Wav wav;
  int bits = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = u32(at + 4);
    if (at + 8 + size > b.size()) return {};
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      wav.format = u16(at + 8);
      wav.channels = u16(at + 10);
      wav.rate = static_cast<int>(u32(at + 12));
      bits = u16(at + 22);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      // The fmt chunk must come before data: otherwise channels is still 0 and nothing is
      // returned.
      if (wav.channels <= 0) return {};
      const uint8_t *d = b.data() + at + 8;
      // Only the first channel's bytes of each frame are decoded: stereo PCM16 has a 4-byte frame,
      // and bytes 0-1 of it are read. With bits below 8 the frame is 0, and an empty sample list
      // comes back.
      const size_t frame = static_cast<size_t>(wav.channels) * (bits / 8);
      for (size_t i = 0; frame && i + frame <= size; i += frame) {
        if (wav.format == 1 && bits == 16) wav.samples.push_back(static_cast<int16_t>(d[i] | d[i + 1] << 8));
        else if (wav.format == 7) wav.samples.push_back(ulawToLinear(d[i]));
        else if (wav.format == 6) wav.samples.push_back(alawToLinear(d[i]));
        else return {};
      }
      return wav;
    }
    // Chunks are padded to an even length, so an odd size skips one more byte.
    at += 8 + size + (size & 1);
  }
  return {};
}

inline void writeWav(const std::string &path, const std::vector<int16_t> &samples, int rate) {
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&](uint32_t v) { out.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
  auto put16 = [&](uint16_t v) { out.put(char(v)).put(char(v >> 8)); };
  // Two bytes per sample; 36 is the 44-byte header minus the 8 bytes the RIFF length leaves out.
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  put32(36 + bytes);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(1);
  put32(static_cast<uint32_t>(rate));
  put32(static_cast<uint32_t>(rate) * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(bytes);
  out.write(reinterpret_cast<const char *>(samples.data()), static_cast<std::streamsize>(bytes));
}

inline std::vector<int16_t> sine(double freq, int rate, double seconds, double amplitude = 0.5) {
  // The count is truncated: 8000 Hz for 0.25 s gives 2000 samples.
  std::vector<int16_t> s(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * freq * i / rate)));
  return s;
}

}  // namespace vx::media
