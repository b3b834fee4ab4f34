// Call setup on loopback, our phone calling our phone (signalling only, no media engine): from Call
// (the INVITE goes out) to CONNECTED (its 200 came back), the callee answering as soon as it is
// offered the call. Then many sequential calls, with resident memory, threads and descriptors
// before and after.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ua/support/TestPhone.hpp"

namespace {

using namespace vx;
using namespace vx::test;
using Clock = std::chrono::steady_clock;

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

struct Pair {
  Pair() {
    callee = std::make_unique<TestPhone>(phoneConfig(), "127.0.0.9:9", fastTimings(), "127.0.0.31");
    callee->start();
    caller = std::make_unique<TestPhone>(phoneConfig(), "127.0.0.31:" + std::to_string(callee->agent->LocalPort(0)),
                                         fastTimings(), "127.0.0.32");
    caller->start();
  }
  // One call: the time from Call to CONNECTED, or a negative value when it failed.
  double call() {
    std::size_t callerSeen = caller->notify.callStates().size();
    std::size_t calleeSeen = callee->notify.callStates().size();
    auto start = Clock::now();
    if (!caller->agent->Call(0, "sip:bob@example.test", 0, MEDIATYPE_AUDIO)) return -1;
    if (!waitFor([&] { return reached(*callee, calleeSeen, CALLSTATE_OFFERING); })) return -1;
    callee->agent->Answer(0, MEDIATYPE_AUDIO);
    if (!waitFor([&] { return reached(*caller, callerSeen, CALLSTATE_CONNECTED); })) return -1;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    caller->agent->Drop(0, 0, "");
    waitFor([&] { return reached(*callee, calleeSeen, CALLSTATE_DISCONNECTED); });
    callee->agent->Drop(0, 0, "");
    waitFor([&] { return caller->agent->DialogCount() == 0 && callee->agent->DialogCount() == 0; });
    return seconds;
  }
  static bool reached(TestPhone& phone, std::size_t seen, tCallStates state) {
    auto states = phone.notify.callStates();
    return std::find(states.begin() + static_cast<std::ptrdiff_t>(std::min(seen, states.size())), states.end(), state) !=
           states.end();
  }
  std::unique_ptr<TestPhone> callee, caller;
};

void BM_CallSetupOurPhoneToOurPhone(benchmark::State& state) {
  Pair pair;
  std::vector<double> times;
  for (auto _ : state) {
    double seconds = pair.call();
    if (seconds < 0) {
      state.SkipWithError("a call failed");
      break;
    }
    times.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  state.counters["p50_ms"] = times[times.size() / 2] * 1000;
  state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)] * 1000;
}
BENCHMARK(BM_CallSetupOurPhoneToOurPhone)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_SequentialCalls(benchmark::State& state) {
  for (auto _ : state) {
    Pair pair;
    pair.call();  // the first call allocates what every call reuses
    long rss = residentKb(), threads = countEntries("/proc/self/task"), fds = countEntries("/proc/self/fd");
    int failed = 0;
    for (std::int64_t i = 0; i < state.range(0); ++i) failed += pair.call() < 0;
    state.counters["failed"] = failed;
    state.counters["rss_growth_kb"] = static_cast<double>(residentKb() - rss);
    state.counters["thread_growth"] = static_cast<double>(countEntries("/proc/self/task") - threads);
    state.counters["fd_growth"] = static_cast<double>(countEntries("/proc/self/fd") - fds);
    if (failed != 0) state.SkipWithError("calls failed");
  }
}
BENCHMARK(BM_SequentialCalls)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
