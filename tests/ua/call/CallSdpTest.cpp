// The call's SDP: what this side offers and answers, and what a remote description asks of the call.
#include <gtest/gtest.h>

#include "ua/call/CallSdp.hpp"

namespace vx::call {
namespace {

// The order of this list is what the offer's audio line follows (9 0 8 111, then 101 for telephone
// events), and the opus entry's coder number 111 is what a remote payload 96 named OPUS maps back
// to in the remote-offer test.
std::vector<SdpCoder> coders() {
  return {{9, 9, "G722/8000", "", 20, 10},
          {0, 0, "PCMU/8000", "", 20, 10},
          {8, 8, "PCMA/8000", "", 20, 10},
          {111, 111, "opus/48000/2", "useinbandfec=1", 20, 20}};
}

// Every test starts from a fresh copy of this and changes only what it checks; session id 7 and
// version 8 appear as "o=- 7 8", and telephoneEvent adds payload 101 to the offer.
LocalMedia local() {
  LocalMedia media;
  media.address = "127.0.0.2";
  media.port = 40000;
  media.rtcpPort = 40001;
  media.sessionId = 7;
  media.version = 8;
  media.telephoneEvent = true;
  media.coders = coders();
  return media;
}

// A failed decode is only an EXPECT failure, so the session is still returned and the test goes on
// with the bad text printed.
SdpSession parse(const std::string& text) {
  SdpSession session;
  EXPECT_TRUE(session.decode(text)) << text;
  return session;
}

// The video line comes first so the answer test can see that a refused line keeps its place; audio
// offers 96 (OPUS in capitals), 0 and 97, and the fmtp of 96 comes before the ptime.
const char* kRemote =
    "v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n"
    "m=video 5000 RTP/AVP 31\r\n"
    "m=audio 6000 RTP/AVP 96 0 97\r\na=rtpmap:96 OPUS/48000/2\r\na=fmtp:96 stereo=1\r\n"
    "a=rtpmap:97 telephone-event/8000\r\na=ptime:40\r\n";

// With no remote description the call builds a fresh offer rather than an answer.
TEST(CallSdp, OfferWritesEachDynamicCoderWithTheEnginesFormat) {
  std::string offer = buildSdp(local(), nullptr);
  EXPECT_NE(offer.find("m=audio 40000 RTP/AVP 9 0 8 111 101\r\n"), std::string::npos) << offer;
  // Opus runs at 48 kHz with two channels; an 8000 here makes peers refuse it or decode noise.
  EXPECT_NE(offer.find("a=rtpmap:111 opus/48000/2\r\n"), std::string::npos) << offer;
  EXPECT_NE(offer.find("a=fmtp:111 useinbandfec=1\r\n"), std::string::npos) << offer;
  EXPECT_NE(offer.find("a=rtpmap:101 telephone-event/8000\r\n"), std::string::npos) << offer;
  EXPECT_NE(offer.find("o=- 7 8 IN IP4 127.0.0.2\r\n"), std::string::npos) << offer;
  // The RTCP port 40001 is the RTP port plus one, so no attribute is written; the odd-port case
  // moves it to 40003 and gets "a=rtcp:40003".
  EXPECT_EQ(offer.find("a=rtcp"), std::string::npos) << "RTCP on the next port needs no attribute";
  EXPECT_TRUE(parse(offer).isValid());
}

TEST(CallSdp, OfferAttributesFollowTheSettings) {
  struct Case {
    const char* name;
    void (*change)(LocalMedia&);
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      {"sendonly as a session attribute", [](LocalMedia& m) { m.mode = MEDIAMODE_SENDONLY; },
       "t=0 0\r\na=sendonly\r\n", "c=IN IP4 0.0.0.0"},
      {"old hold method", [](LocalMedia& m) { m.mode = MEDIAMODE_SENDONLY; m.oldHoldMethod = true; },
       "c=IN IP4 0.0.0.0\r\n", nullptr},
      {"direction on the media line", [](LocalMedia& m) { m.mode = MEDIAMODE_INACTIVE; m.sessionMediaMode = false; },
       "RTP/AVP 9 0 8 111 101\r\n", "t=0 0\r\na=inactive"},
      {"odd RTCP port", [](LocalMedia& m) { m.rtcpPort = 40003; }, "a=rtcp:40003\r\n", nullptr},
      {"RTCP elsewhere", [](LocalMedia& m) { m.rtcpAddress = "10.1.1.1"; }, "a=rtcp:40001 IN IP4 10.1.1.1\r\n", nullptr},
      {"private address", [](LocalMedia& m) { m.xPrivate = std::make_pair(std::string("192.168.1.5"), 4000); },
       "a=x-private:IN IP4 192.168.1.5:4000\r\n", nullptr},
      {"no telephone events", [](LocalMedia& m) { m.telephoneEvent = false; }, "RTP/AVP 9 0 8 111\r\n", "101"},
  };
  for (const Case& c : cases) {
    LocalMedia media = local();
    c.change(media);
    std::string sdp = buildSdp(media, nullptr);
    EXPECT_NE(sdp.find(c.present), std::string::npos) << c.name << "\n" << sdp;
    if (c.absent) {
      EXPECT_EQ(sdp.find(c.absent), std::string::npos) << c.name << "\n" << sdp;
    }
  }
  // With an empty coder list the result is an empty string, not an SDP with an empty media line.
  LocalMedia none = local();
  none.coders.clear();
  EXPECT_EQ(buildSdp(none, nullptr), "") << "no coder, no SDP";
}

// Shared coders follow our own order, G722, PCMU, PCMA, opus: of those only PCMU (0) and opus
// (offered as 96) are in the offer, giving "0 96", then the offer's telephone-event number 97.
TEST(CallSdp, AnswerKeepsTheOffersLinesAndPayloadNumbers) {
  SdpSession offer = parse(kRemote);
  LocalMedia media = local();
  media.limitCodec = true;
  std::string answer = buildSdp(media, &offer);
  // The video line is refused in its place; audio lists the shared coders under the offer's numbers.
  std::size_t video = answer.find("m=video 0 RTP/AVP 31\r\n");
  std::size_t audio = answer.find("m=audio 40000 RTP/AVP 0 96 97\r\n");
  ASSERT_NE(video, std::string::npos) << answer;
  ASSERT_NE(audio, std::string::npos) << answer;
  // The answer keeps the offer's media line order, so the refused video line must come before
  // audio.
  EXPECT_LT(video, audio);
  EXPECT_NE(answer.find("a=rtpmap:96 opus/48000/2\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("a=rtpmap:97 telephone-event/8000\r\n"), std::string::npos) << answer;
}

// The remote lists 96 before 0, so opus under the remote's number 96 wins even though our list
// puts PCMU ahead of it; RTCP is taken as 6000 plus one because no a=rtcp is given.
TEST(CallSdp, RemoteOfferChoosesTheFirstSharedFormatInTheRemoteOrder) {
  SdpRules rules;
  RemoteMedia remote = readRemoteSdp(parse(kRemote), coders(), rules);
  ASSERT_TRUE(remote.usable);
  ASSERT_TRUE(remote.coder);
  EXPECT_EQ(remote.coder->coder, 111);
  EXPECT_EQ(remote.coder->payloadType, 96);
  EXPECT_EQ(remote.coder->fmtp, "stereo=1");
  EXPECT_EQ(remote.telephoneEvent, 97);
  EXPECT_EQ(remote.rtpAddress, "10.0.0.9");
  EXPECT_EQ(remote.rtpPort, 6000);
  EXPECT_EQ(remote.rtcpPort, 6001);
  EXPECT_EQ(remote.mode, MEDIAMODE_SENDRCVE);
  // The fmtp of the chosen payload comes before the ptime, so the coder's own packet time holds.
  EXPECT_EQ(remote.packetMs, 20);
}

// Payload 0 is the only one offered, so PCMU is chosen, and these cases show its frame is 10 ms:
// 25 rounds down to 20, 5, 0 and -20 rise to one frame, 1000 is capped at 200, the value too big
// to read leaves the coder's own 20, and a nonzero packetLength (60) overrides the remote's 40.
TEST(CallSdp, PacketTimeIsWholeFramesBetweenOneFrameAnd200Ms) {
  struct Case {
    const char* ptime;
    int packetLength;
    int expected;
  };
  const Case cases[] = {{"30", 0, 30}, {"25", 0, 20}, {"5", 0, 10}, {"0", 0, 10}, {"-20", 0, 10},
                        {"1000", 0, 200}, {"99999999999", 0, 20}, {"40", 60, 60}};
  for (const Case& c : cases) {
    std::string text = std::string("v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n"
                                   "m=audio 6000 RTP/AVP 0\r\na=ptime:") + c.ptime + "\r\n";
    SdpRules rules;
    rules.packetLength = c.packetLength;
    RemoteMedia remote = readRemoteSdp(parse(text), coders(), rules);
    ASSERT_TRUE(remote.coder) << c.ptime;
    EXPECT_EQ(remote.packetMs, c.expected) << c.ptime;
  }
}

TEST(CallSdp, DirectionAddressAndPrivateAddressFromTheRemote) {
  struct Case {
    const char* name;
    const char* session;  // lines after t=
    const char* media;    // lines after m=
    bool nat;
    tMediaMode mode;
    const char* address;
    int port;
  };
  const Case cases[] = {
      {"sendonly", "", "a=sendonly\r\n", false, MEDIAMODE_RCVEONLY, "0.0.0.0", 0},
      {"recvonly in the session", "a=recvonly\r\n", "", false, MEDIAMODE_SENDONLY, "10.0.0.9", 6000},
      {"inactive", "", "a=inactive\r\n", false, MEDIAMODE_INACTIVE, "0.0.0.0", 0},
      {"same NAT: private address", "", "a=x-private:IN IP4 192.168.7.7:7000\r\n", true, MEDIAMODE_SENDRCVE, "192.168.7.7",
       7000},
      {"NAT off: public address", "", "a=x-private:IN IP4 192.168.7.7:7000\r\n", false, MEDIAMODE_SENDRCVE, "10.0.0.9", 6000},
  };
  for (const Case& c : cases) {
    std::string text = std::string("v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n") +
                       c.session + "m=audio 6000 RTP/AVP 8\r\n" + c.media;
    SdpRules rules;
    rules.natActive = c.nat;
    rules.ownPublicRtpAddress = "10.0.0.1";
    RemoteMedia remote = readRemoteSdp(parse(text), coders(), rules);
    EXPECT_EQ(remote.mode, c.mode) << c.name;
    EXPECT_EQ(remote.rtpAddress, c.address) << c.name;
    EXPECT_EQ(remote.rtpPort, c.port) << c.name;
  }
}

// Without a c= line the description is not usable at all. Payload 18 matches none of our coders,
// so the call stays usable with no coder and mode NONE.
TEST(CallSdp, UnusableAndUnsharedDescriptions) {
  SdpRules rules;
  RemoteMedia noConnection = readRemoteSdp(
      parse("v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nt=0 0\r\nm=audio 6000 RTP/AVP 0\r\n"), coders(), rules);
  EXPECT_FALSE(noConnection.usable);
  RemoteMedia unshared = readRemoteSdp(
      parse("v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\nm=audio 6000 RTP/AVP 18\r\n"),
      coders(), rules);
  EXPECT_TRUE(unshared.usable) << "no shared coder still lets the call go on, without audio";
  EXPECT_FALSE(unshared.coder);
  EXPECT_EQ(unshared.mode, MEDIAMODE_NONE);
}

// --- SRTP with SDES keys ---

constexpr const char* kTheirKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";  // the bytes 0..29
constexpr const char* kOurKey80 = "ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CB";  // the bytes 100..129

// Both lines are dereferenced unchecked, so each must parse; tag 1 carries the 80-bit suite and
// tag 2 the 32-bit suite, which the offer test expects back under those tags.
LocalMedia secured(MediaEncryption encryption) {
  LocalMedia media = local();
  media.encryption = encryption;
  SdesKey first = *parseCrypto(std::string("1 AES_CM_128_HMAC_SHA1_80 inline:") + kOurKey80);
  SdesKey second = *parseCrypto(std::string("2 AES_CM_128_HMAC_SHA1_32 inline:") + kTheirKey);
  media.keys = {first, second};
  return media;
}

// The session part, with its c= line, is the same in every case, so only the audio lines below
// make the difference.
std::string remoteWith(const std::string& audioLines) {
  return "v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n" + audioLines;
}

// These variants are: plain with no keys; SAVP with a valid 80-bit suite key under tag 5; plain
// AVP that still carries a 32-bit key under tag 5; SAVP with a suite not among ours; and SAVP
// whose key is too short.
const std::string kPlainAudio = "m=audio 6000 RTP/AVP 0\r\n";
const std::string kSecureAudio = "m=audio 6000 RTP/SAVP 0\r\na=crypto:5 AES_CM_128_HMAC_SHA1_80 inline:" +
                                 std::string(kTheirKey) + "\r\n";
const std::string kBestEffortAudio = "m=audio 6000 RTP/AVP 0\r\na=crypto:5 AES_CM_128_HMAC_SHA1_32 inline:" +
                                     std::string(kTheirKey) + "\r\n";
const std::string kSecureUnknownSuite = "m=audio 6000 RTP/SAVP 0\r\na=crypto:1 AES_256_CM_HMAC_SHA1_80 inline:" +
                                        std::string(kTheirKey) + "\r\n";
const std::string kSecureMalformed = "m=audio 6000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAEC\r\n";

// Off writes RTP/AVP with no keys, Offered keeps RTP/AVP but adds every key, and Required switches
// to RTP/SAVP with the keys.
TEST(CallSdp, OfferCarriesEveryKeyAndTheProfileOfTheSetting) {
  struct Case {
    MediaEncryption encryption;
    const char* audio;  // the start of the audio line
    bool keys;
  };
  const Case cases[] = {{MediaEncryption::kOff, "m=audio 40000 RTP/AVP 9", false},
                        {MediaEncryption::kOffered, "m=audio 40000 RTP/AVP 9", true},
                        {MediaEncryption::kRequired, "m=audio 40000 RTP/SAVP 9", true}};
  for (const Case& c : cases) {
    std::string offer = buildSdp(secured(c.encryption), nullptr);
    SCOPED_TRACE(offer);
    EXPECT_NE(offer.find(c.audio), std::string::npos);
    EXPECT_EQ(offer.find(std::string("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") + kOurKey80 + "\r\n") !=
                  std::string::npos,
              c.keys);
    EXPECT_EQ(offer.find(std::string("a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:") + kTheirKey + "\r\n") !=
                  std::string::npos,
              c.keys);
    EXPECT_TRUE(parse(offer).isValid());
  }
  // With encryption required and no keys, buildSdp returns nothing rather than a plain offer.
  LocalMedia keyless = secured(MediaEncryption::kRequired);
  keyless.keys.clear();
  EXPECT_EQ(buildSdp(keyless, nullptr), "") << "an offer without its keys would go out in plain";
}

// An empty present text means the whole answer is refused as an empty string. A refused line stays
// with port 0 and its own profile, as in the secure offer under the plain setting: "m=audio 0
// RTP/SAVP 0" with no crypto line.
TEST(CallSdp, AnswerTakesTheOffersSuiteAndTagWithOurKeyOrRefuses) {
  struct Case {
    const char* name;
    MediaEncryption encryption;
    std::string offer;
    const char* present;  // empty: the answer is refused (488)
    const char* absent;
  };
  // The answer reuses the offer's tag 5 with our key of the same suite, so the 32-bit line carries
  // the text that secured() gave our tag 2 key.
  const std::string our80 = std::string("a=crypto:5 AES_CM_128_HMAC_SHA1_80 inline:") + kOurKey80 + "\r\n";
  const std::string our32 = std::string("a=crypto:5 AES_CM_128_HMAC_SHA1_32 inline:") + kTheirKey + "\r\n";
  const Case cases[] = {
      {"plain offer, plain setting", MediaEncryption::kOff, kPlainAudio, "m=audio 40000 RTP/AVP 0", "a=crypto"},
      {"plain offer, optional", MediaEncryption::kOffered, kPlainAudio, "m=audio 40000 RTP/AVP 0", "a=crypto"},
      {"plain offer, required", MediaEncryption::kRequired, kPlainAudio, "", nullptr},
      {"secure offer, optional", MediaEncryption::kOffered, kSecureAudio, "m=audio 40000 RTP/SAVP 0", nullptr},
      {"secure offer, required", MediaEncryption::kRequired, kSecureAudio, "m=audio 40000 RTP/SAVP 0", nullptr},
      {"secure offer, plain setting", MediaEncryption::kOff, kSecureAudio, "m=audio 0 RTP/SAVP 0", "a=crypto"},
      {"best effort offer, required", MediaEncryption::kRequired, kBestEffortAudio, "m=audio 40000 RTP/AVP 0",
       nullptr},
      {"unknown suite, required", MediaEncryption::kRequired, kSecureUnknownSuite, "", nullptr},
      {"malformed key, required", MediaEncryption::kRequired, kSecureMalformed, "", nullptr},
      {"malformed key, optional", MediaEncryption::kOffered, kSecureMalformed, "m=audio 0 RTP/SAVP 0", "a=crypto"},
      {"secure line after a plain one, required", MediaEncryption::kRequired, kPlainAudio + kSecureAudio,
       "m=audio 0 RTP/AVP 0\r\nm=audio 40000 RTP/SAVP 0", nullptr},
  };
  for (const Case& c : cases) {
    SdpSession offer = parse(remoteWith(c.offer));
    std::string answer = buildSdp(secured(c.encryption), &offer);
    SCOPED_TRACE(std::string(c.name) + "\n" + answer);
    if (!*c.present) {
      EXPECT_EQ(answer, "");
      continue;
    }
    EXPECT_NE(answer.find(c.present), std::string::npos);
    if (c.absent) {
      EXPECT_EQ(answer.find(c.absent), std::string::npos);
    }
  }
  // A secure offer gets exactly one crypto line back, the 80-bit key matching its suite; a
  // best-effort offer on RTP/AVP gets our 32-bit key.
  SdpSession secureOffer = parse(remoteWith(kSecureAudio)), bestEffortOffer = parse(remoteWith(kBestEffortAudio));
  std::string secure = buildSdp(secured(MediaEncryption::kOffered), &secureOffer);
  EXPECT_NE(secure.find(our80), std::string::npos) << secure;
  EXPECT_EQ(secure.find("_32"), std::string::npos) << "one key answers: " << secure;
  std::string bestEffort = buildSdp(secured(MediaEncryption::kOffered), &bestEffortOffer);
  EXPECT_NE(bestEffort.find(our32), std::string::npos) << bestEffort;
}

// In every case here usable is the opposite of plainRefused. A secure line under the plain setting
// loses its coder but is not refused, and keys on a plain line are ignored when encryption is off.
TEST(CallSdp, RemoteKeyAndRefusalOfPlainAudio) {
  struct Case {
    const char* name;
    MediaEncryption encryption;
    std::string audio;
    bool coder;         // audio goes on
    bool key;           // the peer's key is taken
    bool plainRefused;
  };
  const Case cases[] = {
      {"plain, plain setting", MediaEncryption::kOff, kPlainAudio, true, false, false},
      {"secure, plain setting", MediaEncryption::kOff, kSecureAudio, false, false, false},
      {"plain, optional", MediaEncryption::kOffered, kPlainAudio, true, false, false},
      {"secure, optional", MediaEncryption::kOffered, kSecureAudio, true, true, false},
      {"best effort, optional", MediaEncryption::kOffered, kBestEffortAudio, true, true, false},
      {"plain, required", MediaEncryption::kRequired, kPlainAudio, false, false, true},
      {"secure, required", MediaEncryption::kRequired, kSecureAudio, true, true, false},
      {"malformed key, required", MediaEncryption::kRequired, kSecureMalformed, false, false, true},
      {"keys on a plain line, plain setting", MediaEncryption::kOff, kBestEffortAudio, true, false, false},
  };
  for (const Case& c : cases) {
    SdpRules rules;
    rules.encryption = c.encryption;
    RemoteMedia remote = readRemoteSdp(parse(remoteWith(c.audio)), coders(), rules);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remote.coder.has_value(), c.coder);
    EXPECT_EQ(remote.key.has_value(), c.key);
    EXPECT_EQ(remote.plainRefused, c.plainRefused);
    EXPECT_EQ(remote.usable, !c.plainRefused);
    // The tag taken is the remote's own (a=crypto:5), not one of ours.
    if (remote.key) {
      EXPECT_EQ(remote.key->tag, 5u);
    }
  }
}

}  // namespace
}  // namespace vx::call
