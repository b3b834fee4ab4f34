/*
 * Writes the SDP body describing what this side can receive, from the fixed coder table, with the
 * origin and connection lines at the given IPv4 address.
 */
#include "ua/agent/MediaDescription.hpp"

#include <string>

namespace vx {
namespace {

struct Coder {
  int payloadType;
  const char* rtpmap;  // encoding/clock rate[/channels]
  const char* fmtp;    // null: none
};

// In order of preference.
constexpr Coder kCoders[] = {
    {9, "G722/8000", nullptr},
    {0, "PCMU/8000", nullptr},
    {8, "PCMA/8000", nullptr},
    {111, "opus/48000/2", nullptr},
    {101, "telephone-event/8000", "0-15"},
};

constexpr const char* kSessionId = "0";

}  // namespace

Data describeLocalMedia(const Data& localIp) {
  std::string ip = localIp.str();
  std::string sdp = "v=0\r\no=- " + std::string(kSessionId) + " " + kSessionId + " IN IP4 " + ip +
                    "\r\ns=-\r\nc=IN IP4 " + ip + "\r\nt=0 0\r\nm=audio 0 RTP/AVP";
  // The m= line lists every payload type in the table's order, which is the order of preference:
  // "m=audio 0 RTP/AVP 9 0 8 111 101".
  for (const Coder& coder : kCoders) sdp += " " + std::to_string(coder.payloadType);
  sdp += "\r\n";
  for (const Coder& coder : kCoders) {
    sdp += "a=rtpmap:" + std::to_string(coder.payloadType) + " " + coder.rtpmap + "\r\n";
    // Only coders with fmtp text get an a=fmtp line, here telephone-event alone.
    if (coder.fmtp) sdp += "a=fmtp:" + std::to_string(coder.payloadType) + " " + coder.fmtp + "\r\n";
  }
  return Data(sdp);
}

}  // namespace vx
