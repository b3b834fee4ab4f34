// The transceiver under load and on time.
//
// Load: sipp sends OPTIONS at rising rates, first to a minimal responder built on the
// transceiver, then to sipp's own server, in the same run. A rate is held when every transaction
// completed and sipp kept at least 90 % of the rate; the summary prints the highest rate each
// server held and their ratio.
//
// Timing: one request to a silent peer; the arrival of each of its seven copies is compared with
// the schedule 0, 0.5, 1.5, 3.5, 7.5, 11.5, 15.5 s (about 20 s).
#include <poll.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "sip/header/SipVia.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/LoopbackPorts.hpp"
#include "tests/transport/support/Responder.hpp"
#include "tests/transport/support/Sipp.hpp"
#include "transport/transceiver/SipDestination.hpp"
#include "transport/transceiver/SipTransceiver.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSecondsPerRate = 3;
constexpr double kHeldShare = 0.9;

std::map<std::string, int> gHighestHeld;

// Runs sipp's OPTIONS client at `rate` against port; true when the rate was held.
bool drive(std::uint16_t port, int rate, benchmark::State& state) {
  int calls = rate * kSecondsPerRate;
  Clock::time_point start = Clock::now();
  vx::test::SippRun run = vx::test::runSipp({"uac_options.xml", "127.0.0.1:" + std::to_string(port), calls, rate,
                                             {"-l", std::to_string(rate * 4), "-recv_timeout", "4000"}});
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double achieved = calls / seconds;
  state.counters["target_tps"] = rate;
  state.counters["achieved_tps"] = achieved;
  state.counters["failed"] = run.exitCode == 0 ? 0 : 1;
  return run.exitCode == 0 && achieved >= kHeldShare * rate;
}

void record(const std::string& server, int rate, bool held) {
  if (held) gHighestHeld[server] = std::max(gHighestHeld[server], rate);
}

void BM_OptionsLoad_Transceiver(benchmark::State& state) {
  int rate = static_cast<int>(state.range(0));
  vx::test::Responder responder("127.0.0.1");
  for (auto _ : state) record("transceiver", rate, drive(responder.port(), rate, state));
}

// Whether some socket holds the UDP port, read from the kernel's table: probing with a bind of
// our own could take the port from under sipp.
bool udpPortBound(std::uint16_t port) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ":%04X", port);
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    if (local.ends_with(suffix)) return true;
  }
  return false;
}

void BM_OptionsLoad_SippServer(benchmark::State& state) {
  int rate = static_cast<int>(state.range(0));
  std::uint16_t port = 0;
  auto server = vx::test::startSipp({"uas_options_load.xml", "", 100000000, 1, {}}, port);
  // sipp opens its socket shortly after it starts.
  vx::test::waitFor([port] { return udpPortBound(port); });
  for (auto _ : state) record("sipp server", rate, drive(port, rate, state));
  server->terminate();
}

void BM_RetransmissionSchedule(benchmark::State& state) {
  using std::chrono::milliseconds;
  const long nominal[] = {0, 500, 1500, 3500, 7500, 11500, 15500};
  for (auto _ : state) {
    vx::test::PortHolder silent("127.0.0.1", 0);
    vx::SipTransceiver transceiver("bench", vx::HostAddress("127.0.0.1", 0), false, true, 0);
    auto request = vx::SipMsg::decode(vx::Data(
        "OPTIONS sip:x@127.0.0.1:" + std::to_string(silent.port()) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
        std::to_string(transceiver.getLocalPort()) + ";branch=" + vx::SipVia::makeBranch().str() +
        "\r\nFrom: <sip:b@127.0.0.1>;tag=1\r\nTo: <sip:x@127.0.0.1>\r\nCall-ID: schedule@127.0.0.1\r\n"
        "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n"));
    Clock::time_point start = Clock::now();
    transceiver.sendRequest(request, *vx::requestDestination(*request));
    double worst = 0;
    char buffer[65535];
    for (long expected : nominal) {
      pollfd fd{silent.fd(), POLLIN, 0};
      if (::poll(&fd, 1, 8000) != 1 || ::recv(silent.fd(), buffer, sizeof buffer, 0) <= 0) {
        state.SkipWithError("a copy did not arrive");
        return;
      }
      double late = std::chrono::duration<double, std::milli>(Clock::now() - start).count() - expected;
      worst = std::max(worst, std::fabs(late));
    }
    state.counters["worst_deviation_ms"] = worst;
  }
}

}  // namespace

BENCHMARK(BM_OptionsLoad_Transceiver)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(6000)->Arg(9000)->Arg(12000)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OptionsLoad_SippServer)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(6000)->Arg(9000)->Arg(12000)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RetransmissionSchedule)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  int ours = gHighestHeld["transceiver"];
  int theirs = gHighestHeld["sipp server"];
  std::printf("\nOPTIONS transactions per second held with no failure:\n");
  std::printf("  transceiver responder  %6d\n  sipp's own server      %6d\n", ours, theirs);
  if (theirs > 0) std::printf("  ratio                  %6.2f\n", static_cast<double>(ours) / theirs);
  return 0;
}
