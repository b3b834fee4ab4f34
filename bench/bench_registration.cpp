// Registration against kamailio on loopback: the time from Initialize to REGISTERED through a
// 401 challenge (target: 50 ms or less), the CPU a registered phone uses while idle (target:
// about none), and how often it wakes up while idle. An idle phone should sleep on its
// descriptors and queues, waking only for the collector's tick and its refreshes (target: at
// most 2 wake-ups a second over all its threads), measured for the user agent in this process
// and for vxhost (the control in a host program) as a child process. A wake-up is a voluntary
// context switch of a thread: each time it blocked and was woken. Needs kamailio
// (scripts/install-deps).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "tests/support/RunTool.hpp"
#include "tests/support/TempRegistry.hpp"
#include "tests/tools/HostProcess.hpp"
#include "tests/ua/support/KamailioServer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace {

using namespace std::chrono_literals;

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The idle time measured, not a wait for a condition: the user agent's (for its CPU too) and vxhost's.
constexpr auto kAgentIdleSpan = 60s;
constexpr auto kHostIdleSpan = 20s;

// Voluntary context switches of each thread of `pid`, by thread id, with the thread's name.
struct ThreadSwitches {
  std::string name;
  long long switches = 0;
};
std::map<std::string, ThreadSwitches> switchesOf(pid_t pid) {
  std::map<std::string, ThreadSwitches> threads;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* listing = ::opendir(tasks.c_str());
  if (!listing) return threads;
  while (dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    std::string dir = tasks + "/" + entry->d_name;
    ThreadSwitches thread;
    std::ifstream(dir + "/comm") >> thread.name;
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) thread.switches = std::stoll(line.substr(24));
    }
    threads[entry->d_name] = thread;
  }
  ::closedir(listing);
  return threads;
}

// Wake-ups per second of `pid` over `span`, in all to the counters and by thread name (threads
// that lived through the whole span) to stderr.
void measureIdle(benchmark::State& state, pid_t pid, std::chrono::seconds span) {
  auto before = switchesOf(pid);
  std::this_thread::sleep_for(span);
  auto after = switchesOf(pid);
  const double seconds = std::chrono::duration<double>(span).count();
  double total = 0;
  std::map<std::string, double> byName;
  for (const auto& [tid, thread] : after) {
    auto earlier = before.find(tid);
    if (earlier == before.end()) continue;
    double rate = static_cast<double>(thread.switches - earlier->second.switches) / seconds;
    total += rate;
    byName[thread.name] += rate;
  }
  state.counters["wakeups_per_second"] = total;
  state.counters["threads"] = static_cast<double>(after.size());
  for (const auto& [name, rate] : byName) {
    if (rate >= 0.05) std::fprintf(stderr, "  %-16s %6.2f wake-ups/s\n", name.c_str(), rate);
  }
}

vx::test::KamailioServer& registrar() {
  static vx::test::KamailioServer server({});
  return server;
}

void BM_InitializeToRegistered(benchmark::State& state) {
  if (!registrar().ready()) {
    state.SkipWithError("kamailio did not start");
    return;
  }
  for (auto _ : state) {
    vx::test::TestPhone phone(vx::test::phoneConfig("alice", "secret"), registrar().hostPort(), {});
    auto begin = std::chrono::steady_clock::now();
    phone.start();
    bool registered = vx::test::waitFor(
        [&] { return phone.agent->RegistrationState() == vx::REGISTRATIONSTATE_REGISTERED; }, 5s);
    auto took = std::chrono::steady_clock::now() - begin;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    state.PauseTiming();
    if (!registered) state.SkipWithError("not registered");
    phone.agent->Shutdown();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InitializeToRegistered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One run of 60 s: CPU seconds used per wall second, and wake-ups per second, of a phone that is
// registered and idle.
void BM_IdleRegisteredCpu(benchmark::State& state) {
  if (!registrar().ready()) {
    state.SkipWithError("kamailio did not start");
    return;
  }
  for (auto _ : state) {
    vx::test::TestPhone phone(vx::test::phoneConfig("alice", "secret"), registrar().hostPort(), {});
    phone.start();
    vx::test::waitFor([&] { return phone.agent->RegistrationState() == vx::REGISTRATIONSTATE_REGISTERED; }, 5s);
    double before = cpuSeconds();
    std::fprintf(stderr, "user agent in this process:\n");
    measureIdle(state, ::getpid(), kAgentIdleSpan);
    state.counters["cpu_per_second"] = (cpuSeconds() - before) / std::chrono::duration<double>(kAgentIdleSpan).count();
    phone.agent->Shutdown();
  }
}
BENCHMARK(BM_IdleRegisteredCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleRegisteredVxhostWakeups(benchmark::State& state) {
  if (!registrar().ready()) {
    state.SkipWithError("kamailio did not start");
    return;
  }
  vx::test::TempRegistry registry;
  if (vx::test::runTool(std::string(VXREGSVR_PATH) + " " + VXSIPAX_PATH).exitCode != 0) {
    state.SkipWithError("vxregsvr failed");
    return;
  }
  for (auto _ : state) {
    vx::test::HostProcess host(VXHOST_PATH, {"--service-host", registrar().hostPort(), "--audio", "null",
                                             "--set", "SIP.UserAgentURI=sip:alice@example.test",
                                             "--set", "SIP.RegistrationUser=alice",
                                             "--set", "SIP.RegistrationPassword=secret",
                                             "--set", "Network.AdapterAddress=127.0.0.2", "--script", "-"});
    host.send("call Initialize 0\n"
              "wait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 5\n"
              "sleep 60000\n");
    if (host.waitForOutput("REGISTRATIONSTATE_REGISTERED)", 10s) == std::string::npos) {
      state.SkipWithError(("not registered: " + host.output()).c_str());
      return;
    }
    std::fprintf(stderr, "vxhost:\n");
    measureIdle(state, host.pid(), kHostIdleSpan);
  }
}
BENCHMARK(BM_IdleRegisteredVxhostWakeups)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
