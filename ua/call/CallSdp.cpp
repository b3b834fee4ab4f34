/*
 * Writes this side's SDP offer or answer from LocalMedia and reads a peer's SDP into RemoteMedia.
 * buildSdp writes the session lines and hands the audio line to audioLine, which picks the coders,
 * telephone-event, crypto keys, and the RTCP and direction attributes; an empty result means no
 * usable SDP. readRemoteSdp picks the peer's first audio line and format that match one of our
 * coders, then derives addresses, direction, key and packet time. Both decide which lines are
 * acceptable through isAudioRtp under the same encryption setting.
 */
#include "ua/call/CallSdp.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <strings.h>

#include "ua/call/CallDefaults.hpp"

namespace vx::call {
namespace {

// Payload numbers from 96 up are dynamic and mean nothing without an rtpmap, so a bare number only
// matches below this.
constexpr int kFirstDynamic = 96;
constexpr const char* kTelephoneEvent = "telephone-event";
constexpr const char* kTelephoneEventMap = "telephone-event/8000";
constexpr const char* kTelephoneEventFmtp = "0-15";
constexpr const char* kNoAddress = "0.0.0.0";

std::string nameOf(const std::string& encoding) { return encoding.substr(0, encoding.find('/')); }

bool sameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

const char* directionOf(tMediaMode mode, bool explicitSendrecv) {
  switch (mode) {
    case MEDIAMODE_SENDRCVE:
      // Sendrecv is the SDP default, so it is written only when explicitSendrecv asks for it; a
      // mode without a direction writes nothing.
      return explicitSendrecv ? "sendrecv" : nullptr;
    case MEDIAMODE_SENDONLY:
      return "sendonly";
    case MEDIAMODE_RCVEONLY:
      return "recvonly";
    case MEDIAMODE_INACTIVE:
      return "inactive";
    default:
      return nullptr;
  }
}

std::optional<int> number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

const SdpRtpMap* rtpMapOf(const SdpMedia& media, int payloadType) {
  for (const SdpRtpMap& map : media.getAttributes().getRtpMaps()) {
    if (map.payloadType == payloadType) return &map;
  }
  return nullptr;
}

// The payload type the offer gives a coder of ours, or nothing.
std::optional<int> offeredPayload(const SdpMedia& media, const SdpCoder& coder) {
  for (const std::string& format : media.getFormats()) {
    std::optional<int> pt = number(format);
    if (!pt) continue;
    const SdpRtpMap* map = rtpMapOf(media, *pt);
    // An rtpmap matches by encoding name whatever the number; without one, only a static number
    // equal to ours matches, e.g. formats "0 8" without rtpmaps give PCMA 8.
    if (map ? sameName(map->encodingName, nameOf(coder.encoding)) : (*pt < kFirstDynamic && *pt == coder.payloadType)) {
      return *pt;
    }
  }
  return std::nullopt;
}

std::optional<int> offeredTelephoneEvent(const SdpMedia& media) {
  for (const SdpRtpMap& map : media.getAttributes().getRtpMaps()) {
    if (sameName(map.encodingName, kTelephoneEvent)) return map.payloadType;
  }
  return std::nullopt;
}

constexpr const char* kSecureProfile = "RTP/SAVP";
constexpr const char* kCrypto = "crypto";

bool isSecureProfile(const SdpMedia& media) { return media.getTransportText() == kSecureProfile; }

// The first key of the line we take; a line may list several, in the order its writer prefers.
std::optional<SdesKey> offeredKey(const SdpMedia& media) {
  for (const SdpAttributes::ValueAttribute& value : media.getAttributes().getValueAttributes()) {
    if (value.name != kCrypto) continue;
    if (std::optional<SdesKey> key = parseCrypto(value.value)) return key;
  }
  return std::nullopt;
}

// An audio line this side takes: plain RTP unless encryption is required, or SRTP with a key we
// take unless encryption is off. Keys on an RTP/AVP line are SRTP too (a best-effort offer).
bool isAudioRtp(const SdpMedia& media, MediaEncryption encryption) {
  if (media.getMediaType() != SdpMediaType::Audio || media.getPort() == 0) return false;
  const bool plainProfile = media.getTransport() == SdpTransport::RtpAvp;
  if (!plainProfile && !isSecureProfile(media)) return false;
  // Off takes RTP/AVP only; required takes either profile, but only with a readable key; offered
  // also takes a keyless RTP/AVP line.
  if (encryption == MediaEncryption::kOff) return plainProfile;
  if (offeredKey(media)) return true;
  return plainProfile && encryption == MediaEncryption::kOffered;
}

bool wantsKeys(const LocalMedia& local, const SdpMedia* offer) {
  if (local.encryption == MediaEncryption::kOff) return false;
  // Our offer carries keys whenever encryption is on; an answer carries them only when the
  // answered line has a key.
  return !offer || offeredKey(*offer).has_value();
}

// The crypto lines of our audio line: every key in an offer, in an answer ours for the suite of the
// offer's key, under that key's tag. Nothing when an answer has no key of that suite.
std::optional<std::string> cryptoLines(const LocalMedia& local, const SdpMedia* offer) {
  std::string text;
  if (!offer) {
    for (const SdesKey& key : local.keys) text += std::string("a=") + kCrypto + ":" + cryptoValue(key) + "\r\n";
    return text;
  }
  // This is set here: for an answer, wantsKeys passed only if the offer line has a key.
  std::optional<SdesKey> theirs = offeredKey(*offer);
  for (const SdesKey& key : local.keys) {
    if (key.suite != theirs->suite) continue;
    SdesKey answered = key;
    answered.tag = theirs->tag;
    return std::string("a=") + kCrypto + ":" + cryptoValue(answered) + "\r\n";
  }
  return std::nullopt;
}

// The audio line, formats and attributes of this side; `offer` the remote line answered, or null.
std::string audioLine(const LocalMedia& local, const SdpMedia* offer) {
  struct Listed {
    int pt;
    std::string encoding;
    std::string fmtp;
  };
  std::vector<Listed> listed;
  std::vector<int> taken;
  // The first pass is for answers only: our coders that the offer lists, in our order but under
  // the offer's numbers.
  if (offer) {
    for (const SdpCoder& coder : local.coders) {
      if (std::optional<int> pt = offeredPayload(*offer, coder)) {
        listed.push_back({*pt, coder.encoding, coder.fmtp});
        taken.push_back(*pt);
      }
    }
  }
  bool shared = !listed.empty();
  // The second pass adds our other coders, in an answer only when limitCodec is off or nothing was
  // shared; names already listed and numbers already taken are skipped.
  if (!offer || !local.limitCodec || !shared) {
    for (const SdpCoder& coder : local.coders) {
      bool listedAlready = std::any_of(listed.begin(), listed.end(), [&](const Listed& l) {
        return sameName(nameOf(l.encoding), nameOf(coder.encoding));
      });
      bool clash = std::find(taken.begin(), taken.end(), coder.payloadType) != taken.end();
      if (listedAlready || clash) continue;
      if (offer) {
        // A payload type the offer uses for something else cannot be ours in the answer.
        std::optional<int> used;
        for (const std::string& format : offer->getFormats()) {
          if (number(format) == coder.payloadType) used = coder.payloadType;
        }
        if (used) continue;
      }
      listed.push_back({coder.payloadType, coder.encoding, coder.fmtp});
      taken.push_back(coder.payloadType);
    }
  }
  // With no coder at all, buildSdp writes no offer, or rejects the line in an answer.
  if (listed.empty()) return {};
  if (local.telephoneEvent) {
    int pt = kTelephoneEventPayload;
    // Telephone-event takes the offer's number, else 101, and is left out when a coder already has
    // that number.
    if (offer) pt = offeredTelephoneEvent(*offer).value_or(kTelephoneEventPayload);
    if (std::find(taken.begin(), taken.end(), pt) == taken.end()) {
      listed.push_back({pt, kTelephoneEventMap, kTelephoneEventFmtp});
    }
  }
  const bool secured = wantsKeys(local, offer);
  std::string keys;
  if (secured) {
    std::optional<std::string> lines = cryptoLines(local, offer);
    // When keys are needed but none can be written (no local key, or none of the offer's suite),
    // there is no audio line.
    if (!lines || lines->empty()) return {};
    keys = *lines;
  }
  // An answer keeps the offer's profile; an offer says RTP/SAVP only where plain is refused.
  const bool secureProfile = offer ? isSecureProfile(*offer) : local.encryption == MediaEncryption::kRequired;
  std::string text = "m=audio " + std::to_string(local.port) + (secureProfile ? " RTP/SAVP" : " RTP/AVP");
  for (const Listed& l : listed) text += " " + std::to_string(l.pt);
  text += "\r\n";
  for (const Listed& l : listed) {
    // Static payload types have their format by number; every dynamic one says its own.
    if (l.pt >= kFirstDynamic) text += "a=rtpmap:" + std::to_string(l.pt) + " " + l.encoding + "\r\n";
    if (!l.fmtp.empty()) text += "a=fmtp:" + std::to_string(l.pt) + " " + l.fmtp + "\r\n";
  }
  // An a=rtcp line is written only when RTCP is not on the next port of the same address: RTP 4000
  // with RTCP 4001 writes none, while RTCP 4003 writes "a=rtcp:4003".
  bool rtcpDiffers = (local.port % 2) != 0 || local.rtcpPort != local.port + 1 ||
                     (!local.rtcpAddress.empty() && local.rtcpAddress != local.address);
  if (rtcpDiffers && local.rtcpPort != 0) {
    text += "a=rtcp:" + std::to_string(local.rtcpPort);
    if (!local.rtcpAddress.empty() && local.rtcpAddress != local.address) text += " IN IP4 " + local.rtcpAddress;
    text += "\r\n";
  }
  text += keys;
  if (local.xPrivate) {
    text += "a=x-private:IN IP4 " + local.xPrivate->first + ":" + std::to_string(local.xPrivate->second) + "\r\n";
  }
  if (!local.sessionMediaMode) {
    if (const char* direction = directionOf(local.mode, local.explicitSendrecv)) {
      text += std::string("a=") + direction + "\r\n";
    }
  }
  return text;
}

std::string rejectedLine(const SdpMedia& media) {
  std::string text = "m=" + media.getMediaTypeText() + " 0 " + media.getTransportText();
  for (const std::string& format : media.getFormats()) text += " " + format;
  if (media.getFormats().empty()) text += " 0";
  return text + "\r\n";
}

bool sameUnderMask(const std::string& a, const std::string& b, std::uint32_t mask) {
  in_addr x{}, y{};
  if (::inet_pton(AF_INET, a.c_str(), &x) != 1 || ::inet_pton(AF_INET, b.c_str(), &y) != 1) return false;
  return (x.s_addr & mask) == (y.s_addr & mask);
}

bool readsAsAddress(const std::string& address) {
  in_addr parsed{};
  return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

}  // namespace

std::vector<SdpCoder> builtInCoders() {
  // Static payload types for G722, PCMU and PCMA; opus under dynamic 111 with in-band FEC asked
  // for.
  return {{9, 9, "G722/8000", "", 20, 10},
          {0, 0, "PCMU/8000", "", 20, 10},
          {8, 8, "PCMA/8000", "", 20, 10},
          {111, 111, "opus/48000/2", "useinbandfec=1", 20, 20}};
}

// Rounds down to whole frames, capped at 200 ms and never below one frame: 30 ms on 20 ms frames
// gives 20, 250 gives 200, and 0 gives 20.
int packetTimeOnFrames(int ms, int frameMs) {
  if (frameMs <= 0) frameMs = 1;
  ms = std::min(ms, kMaxPacketMs);
  int frames = std::max(ms / frameMs, 1);
  return frames * frameMs;
}

std::string buildSdp(const LocalMedia& local, const SdpSession* offer) {
  bool hold = local.mode == MEDIAMODE_SENDONLY && local.oldHoldMethod;
  std::string connection = hold ? kNoAddress : local.address;
  std::string text = "v=0\r\no=- " + std::to_string(local.sessionId) + " " + std::to_string(local.version) +
                     " IN IP4 " + local.address + "\r\ns=-\r\nc=IN IP4 " + connection + "\r\nt=0 0\r\n";
  if (local.sessionMediaMode) {
    if (const char* direction = directionOf(local.mode, local.explicitSendrecv)) {
      text += std::string("a=") + direction + "\r\n";
    }
  }
  bool audio = local.mode != MEDIAMODE_NONE;
  if (!offer) {
    std::string line = audio ? audioLine(local, nullptr) : std::string();
    if (audio && line.empty()) return {};
    return text + line;
  }
  bool answered = false;
  // Each offered line gets one line back, in order: the first acceptable audio line is answered,
  // and every other one, further audio lines too, is rejected with port 0.
  for (const SdpMedia& media : offer->getMedia()) {
    if (audio && !answered && isAudioRtp(media, local.encryption)) {
      std::string line = audioLine(local, &media);
      if (!line.empty()) {
        text += line;
        answered = true;
        continue;
      }
    }
    text += rejectedLine(media);
  }
  // Required encryption with no audio line answered refuses the whole answer; otherwise an answer
  // whose lines are all rejected still goes out.
  if (audio && !answered && local.encryption == MediaEncryption::kRequired) return {};
  return text;
}

RemoteMedia readRemoteSdp(const SdpSession& remote, const std::vector<SdpCoder>& ours, const SdpRules& rules) {
  RemoteMedia result;
  const SdpMedia* line = nullptr;
  bool audioOffered = false, audioTaken = false;
  for (const SdpMedia& media : remote.getMedia()) {
    // Any audio line with a port counts as offered, even one isAudioRtp refuses, so a refused
    // plain offer can be told apart from no audio.
    audioOffered = audioOffered || (media.getMediaType() == SdpMediaType::Audio && media.getPort() != 0);
    if (!isAudioRtp(media, rules.encryption)) continue;
    audioTaken = true;
    for (const std::string& format : media.getFormats()) {
      std::optional<int> pt = number(format);
      if (!pt) continue;
      const SdpRtpMap* map = rtpMapOf(media, *pt);
      for (const SdpCoder& coder : ours) {
        // The peer's format order decides: its first format that matches any coder of ours wins,
        // under the peer's number; a static number matches unless its rtpmap names another
        // encoding.
        bool match = (*pt < kFirstDynamic && coder.payloadType == *pt && (!map || sameName(map->encodingName, nameOf(coder.encoding)))) ||
                     (map && sameName(map->encodingName, nameOf(coder.encoding)));
        if (!match) continue;
        result.coder = coder;
        result.coder->payloadType = *pt;
        line = &media;
        break;
      }
      if (line) break;
    }
    if (line) break;
  }
  // When encryption is required but only unacceptable audio is offered, the result is marked
  // refused and left unusable.
  if (audioOffered && !audioTaken && rules.encryption == MediaEncryption::kRequired) {
    result.plainRefused = true;
    return result;
  }
  // The chosen line's own c= wins over the session's.
  const std::optional<SdpConnection>& connection =
      line && line->getConnection() ? line->getConnection() : remote.getConnection();
  if (!connection || !readsAsAddress(connection->getAddress())) return result;
  result.usable = true;
  if (!line) return result;  // no shared coder: no audio, the call goes on

  if (rules.encryption != MediaEncryption::kOff) result.key = offeredKey(*line);
  const SdpMediaAttributes& attributes = line->getAttributes();
  if (rules.dtmfMode & kDtmfRfc4733) {
    if (std::optional<int> pt = offeredTelephoneEvent(*line)) result.telephoneEvent = *pt;
  }
  // Media-level direction overrides session-level direction; none at either level means sendrecv.
  const SdpAttributes& direction =
      attributes.isSendonly() || attributes.isRecvonly() || attributes.isInactive() || attributes.isSendrecv()
          ? static_cast<const SdpAttributes&>(attributes)
          : remote.getAttributes();
  // The direction is mirrored: the peer sending only means we only receive, and the peer receiving
  // only means we only send.
  tMediaMode mode = direction.isSendonly()   ? MEDIAMODE_RCVEONLY
                    : direction.isRecvonly() ? MEDIAMODE_SENDONLY
                    : direction.isInactive() ? MEDIAMODE_INACTIVE
                                             : MEDIAMODE_SENDRCVE;
  const std::string& address = connection->getAddress();
  if (address == kNoAddress) {
    if (mode == MEDIAMODE_SENDRCVE) mode = MEDIAMODE_RCVEONLY;
    else if (mode == MEDIAMODE_SENDONLY) mode = MEDIAMODE_NONE;
  }
  result.mode = mode;

  result.rtpAddress = address;
  result.rtpPort = line->getPort();
  bool privateUsed = false;
  // When the peer is behind the same NAT as us (its address matches our public RTP address under
  // natMask), the x-private address and port are used.
  if (rules.natActive && attributes.getXPrivate() &&
      sameUnderMask(address, rules.ownPublicRtpAddress, rules.natMask)) {
    result.rtpAddress = attributes.getXPrivate()->address;
    result.rtpPort = attributes.getXPrivate()->port;
    privateUsed = true;
  }
  result.rtcpAddress = result.rtpAddress;
  result.rtcpPort = result.rtpPort + 1;
  // RTCP defaults to the RTP address and the next port; a=rtcp overrides this unless the private
  // address was taken.
  if (!privateUsed && attributes.getRtcp()) {
    if (!attributes.getRtcp()->address.empty()) result.rtcpAddress = attributes.getRtcp()->address;
    result.rtcpPort = attributes.getRtcp()->port;
  }
  if (mode != MEDIAMODE_SENDRCVE && mode != MEDIAMODE_SENDONLY) {
    result.rtpAddress = kNoAddress;
    result.rtpPort = 0;
  }

  // The default packet time is 60 ms for a modem, else the coder's own.
  int ms = rules.modem ? kModemPacketMs : result.coder->defaultMs;
  for (const SdpAttributes::ValueAttribute& value : attributes.getValueAttributes()) {
    if (value.name == "ptime") {
      // A negative ptime counts as 0, so it ends as one frame unless a packet length is
      // configured.
      if (std::optional<int> ptime = number(value.value)) ms = std::max(*ptime, 0);
      break;
    }
    if (value.name == "fmtp") {
      std::string_view text = value.value;
      std::size_t blank = text.find(' ');
      // The peer's fmtp for the chosen payload number replaces ours.
      if (blank != std::string_view::npos && number(text.substr(0, blank)) == result.coder->payloadType) {
        result.coder->fmtp = std::string(text.substr(blank + 1));
        break;
      }
    }
  }
  // A configured packet length overrides the rest; the result is then fitted to whole frames, e.g.
  // ptime 30 on 20 ms frames ends as 20.
  if (rules.packetLength != 0) ms = rules.packetLength;
  result.packetMs = packetTimeOnFrames(ms, result.coder->frameMs);
  return result;
}

}  // namespace vx::call
