#pragma once
// The header of a WAV file the engine wrote. The writer completes it when it is told the stream
// ended; a writer that never saw a sample leaves the placeholder it writes for a stream of unknown
// length (2 GB), and with no format at all when no format reached it either.
#include <cstdint>
#include <string>

namespace vx::media {

inline constexpr uint16_t kWavPcm = 1, kWavAlaw = 6, kWavMulaw = 7;  // format tags

struct WavFormat {
  uint16_t tag = kWavPcm;
  uint32_t rate = 0;
  uint16_t bitsPerSample = 16;
};

// Once the writer has let go of the file at `path`: an empty file, or a WAV file without samples,
// becomes an empty WAV of `format`; in any other WAV file, the RIFF and data lengths are cut down to
// what the file holds, as far as 32 bits can tell it (lengths within the file are left alone). False
// when the file cannot be read or written, holds something other than WAV, or its samples do not
// start in its first 4 KB (the file is left alone then).
bool sealWav(const std::string &path, const WavFormat &format);

}  // namespace vx::media
