#pragma once
// The coder table: one row per coder, walked by the session builder.
#include <span>
#include <string_view>

namespace vx::media {

struct Coder {
  int id;                   // the coder's identifier (its static or usual dynamic payload type)
  const char *iana;         // rtpmap encoding name
  const char *display;      // name shown to the user
  int clockRate;            // RTP clock rate
  int sampleRate;           // rate the encoder takes
  int sdpChannels;          // channels written in the rtpmap (0: none written)
  long bandwidth;           // bit/s on the wire without headers
  int frameMs;              // packet times are multiples of this
  int defaultPacketMs;
  const char *fmtp;         // default format parameters, "" for none
  const char *encoder;      // GStreamer element names; empty for telephone-event
  const char *payloader;
  const char *depayloader;
  const char *decoder;
  // What the send chain sets beyond the defaults of its elements.
  int encoderFrameMs;          // the encoder's "frame-size" in ms; 0: the encoder has none
  const char *bitrateProperty;  // the encoder's property taking `bandwidth`; "": none to set
  bool payloaderPacksFrames;   // the payloader packs frames up to the packet time (its min- and max-ptime)
};

std::span<const Coder> coderTable();
const Coder *findCoder(int id);
const Coder *findCoderByName(std::string_view iana);  // case-insensitive

}  // namespace vx::media
