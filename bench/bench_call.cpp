// Call setup on loopback, INVITE sent to 200 received with an auto-answering callee: our phone
// calling our phone and baresip calling baresip, call by call in turn in the same run. Each
// caller reaches its callee through a UDP relay that stamps the INVITE and its 200 as they pass,
// so both pairs are timed alike at the wire. With media the relay carries the calls' RTP too and
// also times the INVITE to the callee's first audio passed on to the caller. Then many sequential
// calls of ours, with heap, resident memory, threads and descriptors before, right after, and once
// the transaction layer let go of the calls' messages.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/stream/CVXStm.hpp"
#include "tests/support/Wav.hpp"
#include "tests/ua/support/BaresipPeer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace {

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kRelayHost = "127.0.0.40";
constexpr int kPlayRate = 8000;       // baresip's microphone file: G.711's rate
constexpr double kPlaySeconds = 30;   // longer than any call of the bench
// The transaction layer keeps a finished transaction's messages this long (its long collector
// delay and two collector ticks), then frees them.
constexpr auto kTransactionHold = std::chrono::seconds(transaction::kLongDelay) + 2 * transaction::kCollectorTick;

long countEntries(const char* dir) {
  long n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

long heapKb() { return static_cast<long>(::mallinfo2().uordblks / 1024); }

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * share))];
}

// Where an SDP body sends audio: its c= address and m=audio port (0 when it has none).
struct MediaAddress {
  std::string host;
  std::uint16_t port = 0;
};

// Points the SDP body of a SIP message at host:port in place of its own audio address, which it
// returns, and sets Content-Length to the new body's length.
MediaAddress redirectMedia(std::string& message, const std::string& host, std::uint16_t port) {
  const std::size_t split = message.find("\r\n\r\n");
  if (split == std::string::npos) return {};
  MediaAddress was;
  std::string body;
  const std::string old = message.substr(split + 4);
  for (std::size_t at = 0; at < old.size();) {
    std::size_t end = old.find("\r\n", at);
    if (end == std::string::npos) end = old.size();
    std::string line = old.substr(at, end - at);
    if (line.rfind("c=IN IP4 ", 0) == 0) {
      was.host = line.substr(9);
      line = "c=IN IP4 " + host;
    } else if (line.rfind("m=audio ", 0) == 0) {
      const std::size_t space = line.find(' ', 8);
      was.port = static_cast<std::uint16_t>(std::atoi(line.c_str() + 8));
      line = "m=audio " + std::to_string(port) + line.substr(space);
    }
    body += line + (end < old.size() ? "\r\n" : "");
    at = end + 2;
  }
  if (was.port == 0) return {};
  std::string head = message.substr(0, split + 4);
  for (const char* name : {"\r\nContent-Length:", "\r\nl:"}) {
    const std::size_t at = head.find(name);
    if (at == std::string::npos) continue;
    const std::size_t value = at + std::strlen(name);
    head.replace(value, head.find("\r\n", value) - value, " " + std::to_string(body.size()));
  }
  message = head + body;
  return was;
}

sockaddr_in socketAddress(const MediaAddress& media) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(media.port);
  ::inet_pton(AF_INET, media.host.c_str(), &address.sin_addr);
  return address;
}

// An RTP port of the relay with the RTCP port above it held, so the RTCP the phones send there
// reaches nothing else of the relay.
struct MediaPort {
  MediaPort() {
    do {
      rtp = std::make_unique<PortHolder>(kRelayHost, 0);
      rtcp = std::make_unique<PortHolder>(kRelayHost, static_cast<std::uint16_t>(rtp->port() + 1));
    } while (!rtcp->bound());
  }
  std::unique_ptr<PortHolder> rtp, rtcp;
};

// Forwards datagrams between a caller (whoever sends first) and a callee, and times each call
// from its INVITE to the first 200 for it. The callee answers through the relay because the
// caller's Via asks for rport. The calls' audio passes the relay too: the INVITE's and the 200's
// SDP are pointed at ports of its own, and a call's audio is timed by the callee's first RTP
// packet of a source (SSRC) the relay has not heard before.
class Relay {
 public:
  Relay(const std::string& calleeHost, std::uint16_t calleePort) : socket_(kRelayHost, 0) {
    callee_.sin_family = AF_INET;
    callee_.sin_port = htons(calleePort);
    ::inet_pton(AF_INET, calleeHost.c_str(), &callee_.sin_addr);
    thread_ = std::thread([this] { loop(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  std::string address() const { return std::string(kRelayHost) + ":" + std::to_string(socket_.port()); }
  // Setup times in milliseconds, one per call answered.
  std::vector<double> setups() {
    std::lock_guard guard(lock_);
    return setups_;
  }
  // INVITE to the callee's first audio passed on to the caller, in milliseconds, one per call heard.
  std::vector<double> audioSetups() {
    std::lock_guard guard(lock_);
    return audioSetups_;
  }

 private:
  static std::string callId(const std::string& text) {
    for (const char* name : {"\r\nCall-ID:", "\r\ni:"}) {
      std::size_t at = text.find(name);
      if (at == std::string::npos) continue;
      at = text.find_first_not_of(' ', at + std::strlen(name));
      return text.substr(at, text.find('\r', at) - at);
    }
    return {};
  }

  void loop() {
    char buffer[65536];
    sockaddr_in caller{};
    while (!stop_) {
      pollfd p[3] = {{socket_.fd(), POLLIN, 0}, {calleeSide_.rtp->fd(), POLLIN, 0}, {callerSide_.rtp->fd(), POLLIN, 0}};
      if (::poll(p, 3, 20) <= 0) continue;
      for (int i = 0; i < 3; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(p[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) continue;
        const auto now = Clock::now();
        if (i == 0) signalling(std::string(buffer, static_cast<std::size_t>(n)), from, caller, now);
        else if (i == 1) calleeAudio(buffer, static_cast<std::size_t>(n), now);
        else if (calleeMedia_.sin_port != 0)
          ::sendto(calleeSide_.rtp->fd(), buffer, static_cast<std::size_t>(n), 0,
                   reinterpret_cast<const sockaddr*>(&calleeMedia_), sizeof calleeMedia_);
      }
    }
  }

  void signalling(std::string text, const sockaddr_in& from, sockaddr_in& caller, Clock::time_point now) {
    bool fromCallee = from.sin_addr.s_addr == callee_.sin_addr.s_addr && from.sin_port == callee_.sin_port;
    if (!fromCallee) caller = from;
    const sockaddr_in& to = fromCallee ? caller : callee_;
    const bool invite = !fromCallee && text.rfind("INVITE ", 0) == 0;
    const bool ok = fromCallee && text.rfind("SIP/2.0 200", 0) == 0 && text.find(" INVITE\r\n") != std::string::npos;
    if (invite) {
      const MediaAddress media = redirectMedia(text, kRelayHost, calleeSide_.rtp->port());
      if (media.port) callerMedia_ = socketAddress(media);
    } else if (ok) {
      const MediaAddress media = redirectMedia(text, kRelayHost, callerSide_.rtp->port());
      if (media.port) calleeMedia_ = socketAddress(media);
    }
    ::sendto(socket_.fd(), text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (invite) {
      if (invites_.emplace(callId(text), now).second) {
        audioInvite_ = now;
        awaitingAudio_ = true;
      }
    } else if (ok) {
      auto sent = invites_.find(callId(text));
      if (sent == invites_.end()) return;  // a repeated 200
      std::lock_guard guard(lock_);
      setups_.push_back(std::chrono::duration<double, std::milli>(now - sent->second).count());
      invites_.erase(sent);
    }
  }

  // The callee's RTP, passed on to the caller from the port the caller sends its own to.
  void calleeAudio(const char* packet, std::size_t size, Clock::time_point now) {
    std::uint32_t ssrc = 0;
    if (size >= 12) std::memcpy(&ssrc, packet + 8, sizeof ssrc);
    const bool newSource = size >= 12 && heardFrom_.insert(ssrc).second;
    if (newSource && awaitingAudio_ && callerMedia_.sin_port != 0) {
      awaitingAudio_ = false;
      std::lock_guard guard(lock_);
      audioSetups_.push_back(std::chrono::duration<double, std::milli>(now - audioInvite_).count());
    }
    if (callerMedia_.sin_port != 0)
      ::sendto(callerSide_.rtp->fd(), packet, size, 0, reinterpret_cast<const sockaddr*>(&callerMedia_),
               sizeof callerMedia_);
  }

  PortHolder socket_;
  MediaPort calleeSide_, callerSide_;  // where the callee's and the caller's audio is sent
  sockaddr_in callee_{};
  // Relay thread only.
  std::map<std::string, Clock::time_point> invites_;
  sockaddr_in callerMedia_{}, calleeMedia_{};  // where the phones take their audio
  std::set<std::uint32_t> heardFrom_;  // the SSRCs of the callees' RTP so far
  Clock::time_point audioInvite_;
  bool awaitingAudio_ = false;
  std::mutex lock_;
  std::vector<double> setups_, audioSetups_;  // guarded by lock_
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Our callee answers from an engine thread's report, without polling: a thread of its own
// answers as soon as the call is offered.
class AnsweringNotify final : public RecordingNotify {
 public:
  void OnCallStateChanged(std::int32_t line, tCallStates state) override {
    RecordingNotify::OnCallStateChanged(line, state);
    if (state != CALLSTATE_OFFERING) return;
    std::lock_guard guard(lock_);
    ++offered_;
    changed_.notify_all();
  }
  // Waits for the next offered call; false once stopped.
  bool nextOffer() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return offered_ > answered_ || stopped_; });
    if (stopped_) return false;
    ++answered_;
    return true;
  }
  void stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  long offered_ = 0, answered_ = 0;  // guarded by lock_
  bool stopped_ = false;             // guarded by lock_
};

UserAgentOptions phoneOptions(const std::string& serviceHost, const std::string& address, bool media) {
  UserAgentOptions options;
  options.media = media;
  options.timings = fastTimings();
  options.localAddress = [address](const char*) {
    std::uint32_t value = 0;
    HostAddress::parseDotted(address, value);
    return value;
  };
  UserAgentConfig config = phoneConfig();
  options.config = [config] { return config; };
  options.serviceHost = [serviceHost] { return *parseServiceHost(serviceHost); };
  return options;
}

// Our caller on 127.0.0.32 reaches our auto-answering callee on 127.0.0.31 through a relay.
struct OurPair {
  explicit OurPair(bool withMedia) : media(withMedia) {
    callee = CVXSipUserAgent::Create(&calleeNotify, phoneOptions("127.0.0.9:9", "127.0.0.31", media));
    tConfigurePage page = CONFIGUREPAGE_NONE;
    callee->Initialize(&page);
    answerer = std::thread([this] {
      while (calleeNotify.nextOffer()) callee->Answer(0, MEDIATYPE_AUDIO);
    });
    relay = std::make_unique<Relay>("127.0.0.31", callee->LocalPort(0));
    caller = std::make_unique<TestPhone>(phoneConfig(), relay->address(), fastTimings(), "127.0.0.32", media);
    caller->start();
  }
  ~OurPair() {
    calleeNotify.stop();
    answerer.join();
  }
  // One call to CONNECTED (and with media, to the callee's audio reaching the caller) and back to
  // IDLE on both sides; false when it failed.
  bool call() {
    std::size_t setups = relay->setups().size(), heard = relay->audioSetups().size();
    if (!caller->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO)) return false;
    bool answered = waitFor([&] { return caller->agent->CallState(0) == CALLSTATE_CONNECTED; }) &&
                    (!media || waitFor([&] { return relay->audioSetups().size() == heard + 1; }));
    caller->agent->Drop(0, 0, "");
    waitFor([&] { return callee->CallState(0) == CALLSTATE_DISCONNECTED; });
    callee->Drop(0, 0, "");
    bool ended = waitFor([&] { return caller->agent->DialogCount() == 0 && callee->DialogCount() == 0; });
    return answered && ended && relay->setups().size() == setups + 1;
  }

  bool media;
  AnsweringNotify calleeNotify;
  std::shared_ptr<CVXSipUserAgent> callee;
  std::thread answerer;
  std::unique_ptr<Relay> relay;
  std::unique_ptr<TestPhone> caller;
};

// baresip on 127.0.0.41 calls baresip on 127.0.0.42 (auto-answering) through a relay; neither
// registers anywhere. With media, each says a tone from a file.
struct BaresipPair {
  explicit BaresipPair(bool withMedia) : media(withMedia) {
    BaresipOptions options;
    if (media) {
      char pattern[] = "/tmp/vxbench-XXXXXX";
      folder = ::mkdtemp(pattern);
      options.play = folder + "/tone.wav";
      writeWav(options.play, sine(440, kPlayRate, kPlaySeconds), kPlayRate);
    }
    options.address = "127.0.0.42";
    options.account = "sip:bob@127.0.0.42";
    options.contact = "sip:alice@127.0.0.41";
    options.autoAnswer = true;
    callee = std::make_unique<BaresipPeer>(options);
    relay = std::make_unique<Relay>("127.0.0.42", callee->port());
    options.address = "127.0.0.41";
    options.account = "sip:alice@127.0.0.41";
    caller = std::make_unique<BaresipPeer>(options);
  }
  bool ready() {
    return waitFor([&] { return caller->log().find("baresip is ready") != std::string::npos &&
                                callee->log().find("baresip is ready") != std::string::npos; }) &&
           caller->running() && callee->running();
  }
  ~BaresipPair() {
    caller.reset();
    callee.reset();
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  bool call() {
    std::size_t setups = relay->setups().size(), heard = relay->audioSetups().size();
    int ended = callee->callsEnded();
    if (!caller->command("/dial sip:bob@" + relay->address())) return false;
    bool answered = waitFor([&] { return relay->setups().size() == setups + 1; }) &&
                    (!media || waitFor([&] { return relay->audioSetups().size() == heard + 1; }));
    caller->command("/hangup");
    // The callee reports the call's end once the caller's BYE reached it.
    return waitFor([&] { return callee->callsEnded() == ended + 1; }) && answered;
  }

  bool media;
  std::string folder;  // the tone file's, with media
  std::unique_ptr<BaresipPeer> callee;
  std::unique_ptr<Relay> relay;
  std::unique_ptr<BaresipPeer> caller;
};

// Setup times of both pairs, one call of each in turn. With media, our phones open RTP sessions
// in the media engine (no audio devices, silence as the microphone) and baresip sends a tone file,
// and the time to the callee's first audio is taken too.
void BM_CallSetupOursAndBaresip(benchmark::State& state) {
  bool media = state.range(0) != 0;
  if (media && !(CVXStm::Init() && CVXStm::SetConfiguration("<VXSSip><Backend>null</Backend></VXSSip>"))) {
    state.SkipWithError("no media engine");
    return;
  }
  {
    OurPair ours(media);
    BaresipPair theirs(media);
    if (!theirs.ready()) {
      state.SkipWithError("baresip did not start");
    } else {
      for (auto _ : state) {
        if (!ours.call()) {
          state.SkipWithError("a call of ours failed");
          break;
        }
        if (!theirs.call()) {
          state.SkipWithError("a call of baresip's failed");
          break;
        }
        state.SetIterationTime(ours.relay->setups().back() / 1000);
      }
      std::vector<double> our = ours.relay->setups(), their = theirs.relay->setups();
      state.counters["ours_p50_ms"] = percentile(our, 0.5);
      state.counters["ours_p99_ms"] = percentile(our, 0.99);
      state.counters["baresip_p50_ms"] = percentile(their, 0.5);
      state.counters["baresip_p99_ms"] = percentile(their, 0.99);
      state.counters["p50_ours_to_baresip"] = percentile(our, 0.5) / percentile(their, 0.5);
      if (media) {
        std::vector<double> ourAudio = ours.relay->audioSetups(), theirAudio = theirs.relay->audioSetups();
        state.counters["ours_audio_p50_ms"] = percentile(ourAudio, 0.5);
        state.counters["ours_audio_p99_ms"] = percentile(ourAudio, 0.99);
        state.counters["baresip_audio_p50_ms"] = percentile(theirAudio, 0.5);
        state.counters["baresip_audio_p99_ms"] = percentile(theirAudio, 0.99);
        state.counters["audio_p50_ours_to_baresip"] = percentile(ourAudio, 0.5) / percentile(theirAudio, 0.5);
      }
    }
  }
  if (media) CVXStm::Shutdown();
}
BENCHMARK(BM_CallSetupOursAndBaresip)
    ->ArgName("media")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// 1,000 sequential calls twice. The transaction layer keeps each call's messages for
// kTransactionHold, so the heap right after a burst holds them all; once they are freed the heap
// is back where it was, and a second burst reuses the memory of the first.
void BM_SequentialCalls(benchmark::State& state) {
  for (auto _ : state) {
    OurPair pair(false);
    pair.call();  // the first call allocates what every call reuses
    auto burst = [&] {
      int failed = 0;
      for (std::int64_t i = 0; i < state.range(0); ++i) failed += !pair.call();
      return failed;
    };
    // The whole hold, not a condition: what stays after it is what the bench is after.
    auto settled = [] { std::this_thread::sleep_for(kTransactionHold + 1s); };
    long heap = heapKb(), rss = residentKb();
    int failed = burst();
    state.counters["heap_growth_right_after_kb"] = static_cast<double>(heapKb() - heap);
    state.counters["rss_growth_right_after_kb"] = static_cast<double>(residentKb() - rss);
    settled();
    state.counters["heap_growth_after_hold_kb"] = static_cast<double>(heapKb() - heap);
    // The second burst against the settled state after the first.
    long rssSettled = residentKb(), threads = countEntries("/proc/self/task"), fds = countEntries("/proc/self/fd");
    failed += burst();
    settled();
    state.counters["rss_growth_second_burst_kb"] = static_cast<double>(residentKb() - rssSettled);
    state.counters["thread_growth_second_burst"] = static_cast<double>(countEntries("/proc/self/task") - threads);
    state.counters["fd_growth_second_burst"] = static_cast<double>(countEntries("/proc/self/fd") - fds);
    state.counters["failed"] = failed;
    if (failed != 0) state.SkipWithError("calls failed");
  }
}
BENCHMARK(BM_SequentialCalls)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
