#pragma once
// The call's SDP: the offer or answer this side writes, and what a remote offer or answer asks
// of the call's RTP session. Plain data in and out, so the rules are tested without a stream.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engineapi/Enums.hpp"
#include "sip/sdp/SdpSession.hpp"
#include "ua/call/SdesKey.hpp"

namespace vx::call {

// MediaEncryption: plain RTP; SRTP offered (on RTP/AVP, so a plain peer still answers) and plain
// taken; SRTP required (RTP/SAVP, nothing plain taken).
enum class MediaEncryption { kOff = 0, kOffered = 1, kRequired = 2 };

// One coder of this side with its SDP format as the engine gives it.
struct SdpCoder {
  int coder = 0;
  int payloadType = 0;
  std::string encoding;  // "opus/48000/2": name, clock rate and channels of the rtpmap
  std::string fmtp;      // format parameters, empty for none
  int defaultMs = 20;
  int frameMs = 10;
};

// The coders a call offers when it runs without the media engine (signalling only): the engine's
// usual list, so the description stays what a peer expects.
std::vector<SdpCoder> builtInCoders();

struct LocalMedia {
  std::string address;  // the RTP session's public address
  int port = 0;
  std::string rtcpAddress;
  int rtcpPort = 0;
  std::uint32_t sessionId = 0;
  std::uint32_t version = 0;
  tMediaMode mode = MEDIAMODE_SENDRCVE;
  bool sessionMediaMode = true;  // the direction as a session attribute, else on the audio line
  bool oldHoldMethod = false;    // sendonly written as connection 0.0.0.0
  bool explicitSendrecv = false;  // an update offer says a=sendrecv, so a resume reads as one
  bool limitCodec = false;       // an answer lists only the coders the offer shares
  bool telephoneEvent = false;   // DTMFMode bit 2: payload 101 telephone-event
  std::vector<SdpCoder> coders;  // in the stream manager's order
  std::optional<std::pair<std::string, int>> xPrivate;  // NAT active and UseSDPPrivateAttribute
  MediaEncryption encryption = MediaEncryption::kOff;
  // Our SDES keys: an offer lists each; an answer takes the one of the suite the offer's key has.
  std::vector<SdesKey> keys;
};

// The offer (no `offer` given) or the answer to `offer`; empty when no coder can be listed, or when
// encryption is required and the offer has no audio line with a key we take.
std::string buildSdp(const LocalMedia& local, const SdpSession* offer);

struct SdpRules {
  std::uint32_t dtmfMode = 3;
  int packetLength = 0;       // the network parameter PacketLength, 0 for none
  bool modem = false;         // ConnectionType is the modem
  bool natActive = false;
  std::uint32_t natMask = 0xFFFFFF;  // applied to addresses in network byte order
  std::string ownPublicRtpAddress;
  MediaEncryption encryption = MediaEncryption::kOff;
};

struct RemoteMedia {
  bool usable = false;            // a connection address that reads
  std::optional<SdpCoder> coder;  // the coder chosen, with the remote payload type and fmtp
  int packetMs = 20;
  int telephoneEvent = -1;        // the remote telephone-event payload type
  tMediaMode mode = MEDIAMODE_NONE;
  std::string rtpAddress = "0.0.0.0";
  int rtpPort = 0;
  std::string rtcpAddress = "0.0.0.0";
  int rtcpPort = 0;
  std::optional<SdesKey> key;  // the peer's key for what it sends, when the audio line is SRTP
  bool plainRefused = false;   // encryption is required and no audio line has a key we take
};

// What a remote SDP asks of the call (codec choice, address, direction, packet time).
RemoteMedia readRemoteSdp(const SdpSession& remote, const std::vector<SdpCoder>& ours, const SdpRules& rules);

// A packet time on the coder's frames: rounded down to whole frames, at least one frame, at most
// 200 ms.
int packetTimeOnFrames(int ms, int frameMs);

}  // namespace vx::call
