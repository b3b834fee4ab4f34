// Call setup on loopback, INVITE sent to 200 received with an auto-answering callee: our phone
// calling our phone and baresip calling baresip, call by call in turn in the same run. Each
// caller reaches its callee through a UDP relay that stamps the INVITE and its 200 as they pass,
// so both pairs are timed alike at the wire. Then many sequential calls of ours, with heap,
// resident memory, threads and descriptors before, right after, and once the transaction layer
// let go of the calls' messages.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media/stream/CVXStm.hpp"
#include "tests/ua/support/BaresipPeer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace {

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kRelayHost = "127.0.0.40";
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

// Forwards datagrams between a caller (whoever sends first) and a callee, and times each call
// from its INVITE to the first 200 for it. The callee answers through the relay because the
// caller's Via asks for rport.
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
      pollfd p{socket_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n = ::recvfrom(socket_.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      auto now = Clock::now();
      std::string text(buffer, static_cast<std::size_t>(n));
      bool fromCallee = from.sin_addr.s_addr == callee_.sin_addr.s_addr && from.sin_port == callee_.sin_port;
      if (!fromCallee) caller = from;
      const sockaddr_in& to = fromCallee ? caller : callee_;
      ::sendto(socket_.fd(), buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      if (!fromCallee && text.rfind("INVITE ", 0) == 0) {
        invites_.emplace(callId(text), now);
      } else if (fromCallee && text.rfind("SIP/2.0 200", 0) == 0 && text.find(" INVITE\r\n") != std::string::npos) {
        auto invite = invites_.find(callId(text));
        if (invite == invites_.end()) continue;  // a repeated 200
        std::lock_guard guard(lock_);
        setups_.push_back(std::chrono::duration<double, std::milli>(now - invite->second).count());
        invites_.erase(invite);
      }
    }
  }

  PortHolder socket_;
  sockaddr_in callee_{};
  std::map<std::string, Clock::time_point> invites_;  // relay thread only
  std::mutex lock_;
  std::vector<double> setups_;  // guarded by lock_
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
  explicit OurPair(bool media) {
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
  // One call to CONNECTED and back to IDLE on both sides; false when it failed.
  bool call() {
    std::size_t setups = relay->setups().size();
    if (!caller->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO)) return false;
    bool answered = waitFor([&] { return caller->agent->CallState(0) == CALLSTATE_CONNECTED; });
    caller->agent->Drop(0, 0, "");
    waitFor([&] { return callee->CallState(0) == CALLSTATE_DISCONNECTED; });
    callee->Drop(0, 0, "");
    bool ended = waitFor([&] { return caller->agent->DialogCount() == 0 && callee->DialogCount() == 0; });
    return answered && ended && relay->setups().size() == setups + 1;
  }

  AnsweringNotify calleeNotify;
  std::shared_ptr<CVXSipUserAgent> callee;
  std::thread answerer;
  std::unique_ptr<Relay> relay;
  std::unique_ptr<TestPhone> caller;
};

// baresip on 127.0.0.41 calls baresip on 127.0.0.42 (auto-answering) through a relay; neither
// registers anywhere.
struct BaresipPair {
  BaresipPair() {
    BaresipOptions options;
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
  bool call() {
    std::size_t setups = relay->setups().size();
    int ended = callee->callsEnded();
    if (!caller->command("/dial sip:bob@" + relay->address())) return false;
    bool answered = waitFor([&] { return relay->setups().size() == setups + 1; });
    caller->command("/hangup");
    // The callee reports the call's end once the caller's BYE reached it.
    return waitFor([&] { return callee->callsEnded() == ended + 1; }) && answered;
  }

  std::unique_ptr<BaresipPeer> callee;
  std::unique_ptr<Relay> relay;
  std::unique_ptr<BaresipPeer> caller;
};

// Setup times of both pairs, one call of each in turn. With media, our phones open RTP sessions
// in the media engine (no audio devices), as baresip does.
void BM_CallSetupOursAndBaresip(benchmark::State& state) {
  bool media = state.range(0) != 0;
  if (media && !(CVXStm::Init() && CVXStm::SetConfiguration("<VXSSip><Backend>null</Backend></VXSSip>"))) {
    state.SkipWithError("no media engine");
    return;
  }
  {
    OurPair ours(media);
    BaresipPair theirs;
    if (!theirs.ready()) {
      state.SkipWithError("baresip did not start");
    } else {
      for (auto _ : state) {
        if (!ours.call() || !theirs.call()) {
          state.SkipWithError("a call failed");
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
