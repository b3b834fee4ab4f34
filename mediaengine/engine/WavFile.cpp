#include "mediaengine/engine/WavFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vx::media {
namespace {

constexpr size_t kHeaderReadBytes = 4096;  // the data chunk starts within this in what we write
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kEmptyWavBytes = 44;

uint32_t readLe32(const unsigned char *at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void putLe(unsigned char *at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Writes `value` at `offset` when it is smaller than what is there.
bool lowerLe32(int fd, const unsigned char *header, off_t offset, uint32_t value) {
  if (readLe32(header + offset) <= value) return true;
  unsigned char bytes[4];
  putLe(bytes, value, 4);
  return ::pwrite(fd, bytes, sizeof bytes, offset) == static_cast<ssize_t>(sizeof bytes);
}

// The most a header's 32-bit length can tell of `bytes`.
uint32_t lengthOf(uint64_t bytes) { return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)); }

bool writeEmpty(int fd, const WavFormat &format) {
  unsigned char h[kEmptyWavBytes] = {};
  const uint32_t blockAlign = format.bitsPerSample / 8;  // mono
  std::memcpy(h, "RIFF", 4);
  putLe(h + 4, kEmptyWavBytes - kChunkHeaderBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putLe(h + 16, 16, 4);
  putLe(h + 20, format.tag, 2);
  putLe(h + 22, 1, 2);
  putLe(h + 24, format.rate, 4);
  putLe(h + 28, format.rate * blockAlign, 4);
  putLe(h + 32, blockAlign, 2);
  putLe(h + 34, format.bitsPerSample, 2);
  std::memcpy(h + 36, "data", 4);
  return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
}

bool isWav(const unsigned char *header, size_t length) {
  return length >= kRiffHeaderBytes && std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
}

// Where the samples of the header's data chunk start, or 0 when there is no data chunk in `header`.
size_t dataStart(const unsigned char *header, size_t length) {
  for (size_t at = kRiffHeaderBytes; at + kChunkHeaderBytes <= length;) {
    if (std::memcmp(header + at, "data", 4) == 0) return at + kChunkHeaderBytes;
    const uint32_t size = readLe32(header + at + 4);
    at += kChunkHeaderBytes + size + (size & 1);
  }
  return 0;
}

}  // namespace

bool sealWav(const std::string &path, const WavFormat &format) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  unsigned char header[kHeaderReadBytes];
  const ssize_t got = ::fstat(fd, &st) == 0 ? ::pread(fd, header, sizeof header, 0) : -1;
  bool sealed = false;
  if (got == 0) {
    sealed = writeEmpty(fd, format);
  } else if (got > 0 && isWav(header, static_cast<size_t>(got))) {
    const size_t start = dataStart(header, static_cast<size_t>(got));
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    if (start == 0 && fileSize > static_cast<uint64_t>(got)) {
      // The samples may start past what was read: not known to be missing, so left alone.
    } else if (start == 0 || fileSize <= start) {
      sealed = writeEmpty(fd, format);
    } else {
      sealed = lowerLe32(fd, header, static_cast<off_t>(start - 4), lengthOf(fileSize - start)) &&
               lowerLe32(fd, header, 4, lengthOf(fileSize - kChunkHeaderBytes));
    }
  }
  ::close(fd);
  return sealed;
}

}  // namespace vx::media
