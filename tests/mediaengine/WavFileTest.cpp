// Sealing the header of a WAV file the engine wrote: a writer that stopped early or never saw a
// sample leaves lengths or a format that do not match the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mediaengine/engine/WavFile.hpp"
#include "tests/support/Wav.hpp"

namespace vx::media {
namespace {

using Bytes = std::vector<unsigned char>;

void putLe32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A 16 kHz PCM header claiming `riff` and `data` lengths, followed by `samples` bytes and `trailer`.
Bytes wavFile(uint32_t riff, uint32_t data, size_t samples, const std::string &trailer = "") {
  Bytes b(44, 0);
  std::copy_n("RIFF", 4, b.begin());
  std::copy_n("WAVEfmt ", 8, b.begin() + 8);
  putLe32(b, 16, 16);
  b[20] = 1;  // PCM
  b[22] = 1;  // mono
  putLe32(b, 24, 16000);
  putLe32(b, 28, 32000);
  b[32] = 2;
  b[34] = 16;
  std::copy_n("data", 4, b.begin() + 36);
  putLe32(b, 4, riff);
  putLe32(b, 40, data);
  b.insert(b.end(), samples, 0x11);
  b.insert(b.end(), trailer.begin(), trailer.end());
  return b;
}

// `wav` with a chunk of `size` bytes (and its pad byte when odd) between the format and the samples.
Bytes withChunkBefore(Bytes wav, uint32_t size) {
  Bytes chunk(8 + size + (size & 1), 0x22);
  std::copy_n("junk", 4, chunk.begin());
  putLe32(chunk, 4, size);
  wav.insert(wav.begin() + 36, chunk.begin(), chunk.end());
  return wav;
}

uint32_t le32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class WavFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxwav-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const Bytes &b) {
    const std::string path = dir_ + "/f.wav";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    return path;
  }
  static Bytes read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string dir_;
};

TEST_F(WavFileTest, LengthsBeyondTheFileAreCutAndTrueOnesKept) {
  const std::string list("LIST\x04\x00\x00\x00INFO", 12);
  struct Case {
    const char *name;
    Bytes file;
    uint32_t riff, data;  // expected after sealing
    size_t dataLength = 40;  // where the data chunk's length is
  } cases[] = {
      {"placeholder of a writer stopped early", wavFile(0x7fff0024, 0x7fff0000, 1000), 1036, 1000},
      {"true lengths", wavFile(1036, 1000, 1000), 1036, 1000},
      {"chunk after the samples", wavFile(1048, 1000, 1000, list), 1048, 1000},
      {"odd chunk before the samples", withChunkBefore(wavFile(0x7fff0024, 0x7fff0000, 1000), 3), 1048, 1000, 52},
  };
  for (const Case &c : cases) {
    const std::string path = write(c.file);
    EXPECT_TRUE(sealWav(path, {})) << c.name;
    const Bytes sealed = read(path);
    ASSERT_EQ(sealed.size(), c.file.size()) << c.name;
    EXPECT_EQ(le32(sealed, 4), c.riff) << c.name;
    EXPECT_EQ(le32(sealed, c.dataLength), c.data) << c.name;
  }
}

// Lengths a header cannot hold are not wrapped around to small ones: a recording of more than 4 GB
// keeps the length its writer gave it, not that of the few bytes past the last 4 GB.
TEST_F(WavFileTest, AFileBeyondWhatTheHeaderCanTellIsNotCutShort) {
  const std::string path = write(wavFile(0x7fff0024, 0x7fff0000, 1000));
  ASSERT_EQ(::truncate(path.c_str(), (off_t{1} << 32) + 1000), 0);  // sparse: takes no room on disk
  EXPECT_TRUE(sealWav(path, {}));
  Bytes header(44);
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char *>(header.data()), 44);
  EXPECT_EQ(le32(header, 4), 0x7fff0024u);
  EXPECT_EQ(le32(header, 40), 0x7fff0000u);
}

TEST_F(WavFileTest, AFileWithoutSamplesBecomesAnEmptyWavOfTheWritersFormat) {
  Bytes noFormat = wavFile(0x7fff0024, 0x7fff0000, 0);
  std::fill(noFormat.begin() + 20, noFormat.begin() + 36, 0);  // no format reached the writer
  for (const Bytes &file : {Bytes{}, wavFile(0x7fff0024, 0x7fff0000, 0), noFormat}) {
    const std::string path = write(file);
    EXPECT_TRUE(sealWav(path, {kWavMulaw, 8000, 8}));
    auto wav = test::readWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, kWavMulaw);
    EXPECT_EQ(wav->rate, 8000);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_TRUE(wav->samples.empty());
  }
}

TEST_F(WavFileTest, WhatIsNoWavOrNotUnderstoodIsLeftAlone) {
  const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'};
  // Samples past the part of the header that is read: they are not known to be missing.
  const Bytes farSamples = withChunkBefore(wavFile(0x7fff0024, 0x7fff0000, 1000), 5000);
  for (const Bytes &file : {text, farSamples}) {
    const std::string path = write(file);
    EXPECT_FALSE(sealWav(path, {}));
    EXPECT_EQ(read(path), file);
  }
  EXPECT_FALSE(sealWav(dir_ + "/missing.wav", {}));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing.wav"));
}

}  // namespace
}  // namespace vx::media
