// vxmedia: checks the sound setup and the media engine from the command line.
//   vxmedia devices | coders
//   vxmedia loopback [--coder NAME] [--seconds N] [--record FILE]
//   vxmedia call HOST:PORT [--coder NAME] [--local ADDR] [--seconds N] [--record FILE] [--dtmf DIGITS]
// A call sends a 1 kHz tone, records what comes back, sends the digits as telephone events, and
// prints every engine event.
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mediaengine/include/VXSSip.h"

namespace {

// Passed as both payload types of `VXStreamRtpTelephoneEventSet`, so each leg sends and expects
// telephone events under the same number.
constexpr int kTelephoneEventPt = 101;
constexpr int kDigitMs = 150;
// 3600 * 1000 ms is one hour.
constexpr int kToneMs = 3600 * 1000;  // the tone outlasts any call

// Filled by `main` from argv. `seconds` is clamped to at least 1 there, and `coder` is matched
// case-insensitively by `coderNamed`.
struct Options {
  std::string command, target, coder = "PCMU", local = "0.0.0.0", record, dtmf;
  int seconds = 5;
};

// Keeps each event line from `onEvent` whole when callbacks run at the same time.
std::mutex gPrintMutex;

// An unknown code prints as "event"; `onEvent` prints the number beside the name.
const char *eventName(int event) {
  switch (event) {
    case VX_EVENT_GENERATOR_END: return "generator end";
    case VX_EVENT_MONITOR: return "monitor";
    case VX_EVENT_PLAYER_END: return "player end";
    case VX_EVENT_LEVEL: return "level";
    case VX_EVENT_DTMF: return "dtmf";
    case VX_EVENT_FIRST_MEDIA: return "first media";
    default: return "event";
  }
}

// `user` is the label that `Leg::open` gave to `VXStreamOpen` ("call", "a" or "b"), so each line
// names its leg.
void onEvent(VXStream stream, void *user, int event, uintptr_t handle, long value) {
  std::lock_guard lock(gPrintMutex);
  std::printf("[%s] %s (%d) handle=%#lx value=%ld\n", static_cast<const char *>(user), eventName(event), event,
              static_cast<unsigned long>(handle), value);
  // Flushed so that each line shows up at once even when stdout is a pipe.
  std::fflush(stdout);
  (void)stream;
}

int usage() {
  std::fprintf(stderr,
               "usage: vxmedia devices | coders\n"
               "       vxmedia loopback [--coder NAME] [--seconds N] [--record FILE]\n"
               "       vxmedia call HOST:PORT [--coder NAME] [--local ADDR] [--seconds N] [--record FILE] "
               "[--dtmf DIGITS]\n"
               "The audio backend is VX_AUDIO_BACKEND (device, file or null).\n");
  return 2;
}

// Returns the engine id of the first available audio coder whose name matches case-insensitively,
// or -1, which `main` reports as an unknown coder with exit code 2.
int coderNamed(const std::string &name) {
  int coders[VX_CODER_MAX_LIST], count = 0;
  VXStreamCodecAvailableGet(VX_CODER_KIND_AUDIO, VX_CODER_CLASS_ALL, coders, VX_CODER_MAX_LIST, &count);
  for (int i = 0; i < count; ++i) {
    char iana[32];
    if (VXStreamCodecNameGet(coders[i], iana, sizeof iana) == VX_OK && strcasecmp(iana, name.c_str()) == 0)
      return coders[i];
  }
  return -1;
}

// An index whose name lookup fails is skipped, but the numbering of the others stays the same.
int listDevices() {
  int inputs = 0, outputs = 0;
  VXStreamAudioInputCountGet(&inputs);
  VXStreamAudioOutputCountGet(&outputs);
  char name[256];
  std::printf("inputs: %d\n", inputs);
  for (int i = 0; i < inputs; ++i)
    if (VXStreamAudioInputNameGet(i, name, sizeof name) == VX_OK) std::printf("  %d  %s\n", i, name);
  std::printf("outputs: %d\n", outputs);
  for (int i = 0; i < outputs; ++i)
    if (VXStreamAudioOutputNameGet(i, name, sizeof name) == VX_OK) std::printf("  %d  %s\n", i, name);
  return 0;
}

int listCoders() {
  int coders[VX_CODER_MAX_LIST], count = 0;
  VXStreamCodecAvailableGet(VX_CODER_KIND_AUDIO, VX_CODER_CLASS_ALL, coders, VX_CODER_MAX_LIST, &count);
  for (int i = 0; i < count; ++i) {
    char display[64], rtpmap[64], fmtp[64];
    long bandwidth = 0;
    int packetMs = 0, frameMs = 0;
    VXStreamCodecDisplayNameGet(coders[i], display, sizeof display);
    VXStreamCodecSdpFormatGet(coders[i], coders[i], rtpmap, sizeof rtpmap, fmtp, sizeof fmtp);
    VXStreamCodecBandwidthGet(coders[i], &bandwidth);
    VXStreamCodecPacketSizeGet(coders[i], &packetMs, &frameMs);
    // An empty fmtp prints as "-".
    std::printf("%-12s rtpmap:%-20s fmtp:%-22s %6ld bit/s  %d ms\n", display, rtpmap, *fmtp ? fmtp : "-", bandwidth,
                packetMs);
  }
  return 0;
}

// One stream with one session; sends a tone and records what it hears.
struct Leg {
  VXStream stream = nullptr;
  VXStreamRtp rtp = nullptr;
  VXStreamRecorder recorder = nullptr;
  // The local RTP port, read right after opening so that `runLoopback` can point each leg at the
  // other before either starts.
  int port = 0;

  // Opens the stream and then its session. Any failure returns false with the handles made so far
  // left set, and the caller then calls `close`.
  bool open(const char *label, const std::string &local, int coder) {
    stream = VXStreamOpen("vxmedia", onEvent, const_cast<char *>(label));
    if (!stream) return false;
    rtp = VXStreamRtpOpen(stream, 0, 0, local.c_str(), 0, 0);
    if (!rtp) return false;
    VXStreamRtpLocalPortGet(rtp, &port);
    // The format and both payload arguments use the same coder, and all three calls must succeed.
    return VXStreamRtpFormatSet(rtp, coder, 0) == VX_OK && VXStreamRtpPayloadSet(rtp, coder, coder, nullptr) == VX_OK &&
           VXStreamRtpTelephoneEventSet(rtp, kTelephoneEventPt, kTelephoneEventPt) == VX_OK;
  }
  // Only a failed generator or recorder makes start fail; the results of the three start calls are
  // ignored. A recording is made only when a file name is given.
  bool start(const std::string &record) {
    VXStreamRtpReceiveStart(rtp);
    VXStreamRtpSendStart(rtp);
    VXStreamOutputStart(stream);
    if (!VXStreamGeneratorStart(stream, VX_TONE_BEEP, kToneMs, 0, 0, 0, 1, rtp))
      return false;
    if (!record.empty() && !(recorder = VXStreamRecorderStart(stream, record.c_str(), VX_RECORD_PCM16))) return false;
    return true;
  }
  // Each handle is checked, so this can run on a leg that opened only partly. The recorder is
  // stopped before the stream closes.
  void close() {
    if (recorder) VXStreamRecorderStop(recorder);
    if (stream) VXStreamClose(stream);
  }
};

// Each character is upper-cased and looked up among the 16 DTMF symbols. For example, '*' is at
// index 10 and becomes `VX_TONE_DTMF_FIRST + 10`, and 'b' maps to 'B' at 13. The first invalid
// character returns 1 after earlier digits have already started. An empty string returns 0.
int sendDigits(Leg &leg, const std::string &digits) {
  static const std::string kDigits = "0123456789*#ABCD";
  for (char c : digits) {
    auto at = kDigits.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (at == std::string::npos) {
      std::fprintf(stderr, "vxmedia: '%c' is not a DTMF digit\n", c);
      return 1;
    }
    VXStreamGeneratorStart(leg.stream, VX_TONE_DTMF_FIRST + static_cast<int>(at), kDigitMs, 0, 0, 0, 1, leg.rtp);
  }
  return 0;
}

// Splits at the last colon, so "host:5060" gives host "host" and port 5060. A non-numeric port
// becomes 0 through `atoi`, and a target with no colon gets the usage exit code 2.
int runCall(const Options &o, int coder) {
  auto colon = o.target.rfind(':');
  if (colon == std::string::npos) return usage();
  const std::string host = o.target.substr(0, colon);
  const int port = std::atoi(o.target.c_str() + colon + 1);
  Leg leg;
  // The remote address is set before `start`, so the tone has a destination from its first packet.
  if (!leg.open("call", o.local, coder) || VXStreamRtpRemoteSet(leg.rtp, host.c_str(), port) != VX_OK ||
      !leg.start(o.record)) {
    std::fprintf(stderr, "vxmedia: cannot set up the call to %s\n", o.target.c_str());
    leg.close();
    return 1;
  }
  std::printf("sending from port %d to %s\n", leg.port, o.target.c_str());
  // An invalid digit only changes the exit code; the call still runs for the full `seconds`.
  int rc = sendDigits(leg, o.dtmf);
  // The main thread just waits while the engine runs, and events arrive meanwhile through
  // `onEvent`.
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  leg.close();
  return rc;
}

int runLoopback(const Options &o, int coder) {
  Leg a, b;
  bool ok = a.open("a", "127.0.0.1", coder) && b.open("b", "127.0.0.1", coder) &&
            VXStreamRtpRemoteSet(a.rtp, "127.0.0.1", b.port) == VX_OK &&
            VXStreamRtpRemoteSet(b.rtp, "127.0.0.1", a.port) == VX_OK && a.start("") && b.start(o.record);
  if (!ok) {
    std::fprintf(stderr, "vxmedia: cannot set up the loopback call\n");
    a.close();
    b.close();
    return 1;
  }
  std::printf("a on port %d, b on port %d\n", a.port, b.port);
  int rc = sendDigits(a, o.dtmf);
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  a.close();
  b.close();
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (argc < 2) return usage();
  o.command = argv[1];
  int i = 2;
  if (o.command == "call") {
    if (argc < 3) return usage();
    o.target = argv[i++];
  }
  // Every option takes a value, so a trailing flag or an unknown flag ends in usage.
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--coder") o.coder = value;
    else if (arg == "--seconds") o.seconds = std::max(1, std::atoi(value.c_str()));
    else if (arg == "--record") o.record = value;
    else if (arg == "--local") o.local = value;
    else if (arg == "--dtmf") o.dtmf = value;
    else return usage();
  }
  // The engine starts only after the arguments parse, and `VXStreamShutdown` below runs on every
  // path after that.
  if (VXStreamInit() != VX_OK) {
    std::fprintf(stderr, "vxmedia: the media engine does not start\n");
    return 1;
  }
  int rc;
  if (o.command == "devices") rc = listDevices();
  else if (o.command == "coders") rc = listCoders();
  else if (o.command == "loopback" || o.command == "call") {
    // A coder is looked up only for commands that open streams.
    const int coder = coderNamed(o.coder);
    if (coder < 0) {
      std::fprintf(stderr, "vxmedia: unknown coder %s\n", o.coder.c_str());
      rc = 2;
    } else {
      rc = o.command == "call" ? runCall(o, coder) : runLoopback(o, coder);
    }
  } else {
    rc = usage();
  }
  VXStreamShutdown();
  return rc;
}
