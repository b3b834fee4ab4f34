/*
 * Holds a fixed table of audio coders, with their rates, packet timing, format parameters and
 * GStreamer element names, and looks rows up by identifier or by rtpmap name. Each lookup scans
 * the rows in order and returns a pointer into static storage that stays valid for the program's
 * life, or null when no row matches.
 */
#include "mediaengine/coders/CoderTable.hpp"

#include <strings.h>

#include <array>

#include "mediaengine/include/VXSSip.h"

namespace vx::media {
namespace {

// Rows keep this order in what coderTable returns.
constexpr std::array kCoders{
    Coder{VX_CODER_PCMU, "PCMU", "G.711 u-law", 8000, 8000, 0, 64000, 10, 20, "", "mulawenc", "rtppcmupay",
          "rtppcmudepay", "mulawdec", 0, "", true},
    Coder{VX_CODER_PCMA, "PCMA", "G.711 A-law", 8000, 8000, 0, 64000, 10, 20, "", "alawenc", "rtppcmapay",
          "rtppcmadepay", "alawdec", 0, "", true},
    Coder{VX_CODER_G722, "G722", "G.722", 8000, 16000, 0, 64000, 10, 20, "", "avenc_g722", "rtpg722pay",
          "rtpg722depay", "avdec_g722", 0, "", true},
    Coder{VX_CODER_OPUS, "opus", "Opus", 48000, 48000, 2, 32000, 20, 20, "useinbandfec=1", "opusenc", "rtpopuspay",
          "rtpopusdepay", "opusdec", 20, "bitrate", false},
    Coder{VX_CODER_TELEPHONE_EVENT, "telephone-event", "Telephone event", 8000, 8000, 0, 0, 10, 20, "0-15", "", "",
          "", "", 0, "", false},
};

}  // namespace

std::span<const Coder> coderTable() { return kCoders; }

const Coder *findCoder(int id) {
  for (const Coder &c : kCoders)
    if (c.id == id) return &c;
  return nullptr;
}

const Coder *findCoderByName(std::string_view iana) {
  // Lengths are compared first, so only whole names match. For example, "pcmu" matches "PCMU", but
  // "PCM" does not, because its 3 characters differ from 4. The bounded compare also never reads
  // past the view's end.
  for (const Coder &c : kCoders)
    if (iana.size() == std::string_view(c.iana).size() && ::strncasecmp(iana.data(), c.iana, iana.size()) == 0)
      return &c;
  return nullptr;
}

}  // namespace vx::media
