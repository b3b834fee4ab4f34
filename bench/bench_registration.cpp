// Registration against kamailio on loopback: the time from Initialize to REGISTERED through a
// 401 challenge (target: 50 ms or less), and the CPU a registered phone uses while idle
// (target: about none). Needs kamailio (scripts/install-deps).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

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

// One run of 60 s: CPU seconds used per wall second by a phone that is registered and idle.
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
    std::this_thread::sleep_for(60s);  // the idle time being measured, not a wait for a condition
    state.counters["cpu_per_second"] = (cpuSeconds() - before) / 60.0;
    phone.agent->Shutdown();
  }
}
BENCHMARK(BM_IdleRegisteredCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
