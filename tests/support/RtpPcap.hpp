#pragma once
// A capture file of one G.711 u-law RTP stream (20 ms packets), for sipp to play as a far end's
// audio: sipp sends the UDP payloads with the capture's timing to the media address it was given.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vx::test {

inline std::uint8_t linearToUlaw(std::int16_t sample) {
  constexpr int kBias = 0x84, kClip = 32635;
  int value = sample;
  const int sign = value < 0 ? 0x80 : 0;
  if (value < 0) value = -value;
  value = std::min(value, kClip) + kBias;
  int exponent = 7;
  for (int mask = 0x4000; exponent > 0 && !(value & mask); mask >>= 1) --exponent;
  const int mantissa = (value >> (exponent + 3)) & 0x0f;
  return static_cast<std::uint8_t>(~(sign | exponent << 4 | mantissa));
}

// Writes `samples` (8 kHz) as RTP packets of payload type 0 from 127.0.0.1:4000 to 127.0.0.1:4002,
// one every 20 ms, in an Ethernet capture.
inline bool writeRtpPcap(const std::string &path, const std::vector<std::int16_t> &samples) {
  constexpr int kSamplesPerPacket = 160;
  std::ofstream out(path, std::ios::binary);
  auto put = [&](std::uint32_t v, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * (big ? bytes - 1 - i : i))));
  };
  put(0xa1b2c3d4, 4, false);  // file header: microsecond times, version 2.4, Ethernet
  put(2, 2, false);
  put(4, 2, false);
  put(0, 4, false);
  put(0, 4, false);
  put(65535, 4, false);
  put(1, 4, false);
  const std::uint32_t ssrc = 0x5eed1234;
  for (std::size_t first = 0, n = 0; first + kSamplesPerPacket <= samples.size(); first += kSamplesPerPacket, ++n) {
    const std::uint32_t rtpBytes = 12 + kSamplesPerPacket, udpBytes = 8 + rtpBytes, ipBytes = 20 + udpBytes;
    const std::uint64_t micros = n * 20000;
    put(static_cast<std::uint32_t>(micros / 1000000), 4, false);
    put(static_cast<std::uint32_t>(micros % 1000000), 4, false);
    put(14 + ipBytes, 4, false);
    put(14 + ipBytes, 4, false);
    for (int i = 0; i < 12; ++i) out.put(0);  // MAC addresses
    put(0x0800, 2, true);
    // IPv4 header; the checksum stays 0, the capture is only read back.
    put(0x4500, 2, true);
    put(ipBytes, 2, true);
    put(0, 4, true);
    put(0x4011, 2, true);  // TTL 64, UDP
    put(0, 2, true);
    put(0x7f000001, 4, true);
    put(0x7f000001, 4, true);
    put(4000, 2, true);
    put(4002, 2, true);
    put(udpBytes, 2, true);
    put(0, 2, true);
    put(0x80, 1, true);
    put(n == 0 ? 0x80 : 0x00, 1, true);  // marker on the first packet, payload type 0
    put(static_cast<std::uint32_t>(n & 0xffff), 2, true);
    put(static_cast<std::uint32_t>(first), 4, true);
    put(ssrc, 4, true);
    for (int i = 0; i < kSamplesPerPacket; ++i) out.put(static_cast<char>(linearToUlaw(samples[first + i])));
  }
  return static_cast<bool>(out);
}

}  // namespace vx::test
