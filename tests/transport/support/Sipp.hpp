#pragma once
// Runs sipp with one of the scenarios in tests/peers/sipp against a loopback address.
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.hpp"
#include "tests/transport/LoopbackPorts.hpp"

namespace vx::test {

struct SippRun {
  int exitCode;  // 0: every call succeeded; -1: sipp did not end in time
  std::string output;
};

struct SippOptions {
  std::string scenario;            // file name in tests/peers/sipp
  std::string target;              // "127.0.0.1:port"; empty for a server
  int calls = 1;                   // -m: sipp ends after this many calls
  int rate = 10;                   // calls per second
  std::vector<std::string> extra;  // further arguments
  std::uint16_t port = 0;          // sipp's own port; 0: a free one
  std::string workDir = {};        // where sipp runs (captures it plays are found there); empty: here
  std::string host = "127.0.0.1";  // the loopback address sipp sends from and listens on
};

// Starts sipp on a free port of its host (or the one asked for). The caller waits for it with waitSipp.
inline std::unique_ptr<ChildProcess> startSipp(const SippOptions& options, std::uint16_t& port) {
  port = options.port != 0 ? options.port : freePort(options.host.c_str());
  std::vector<std::string> argv = {"sipp", "-sf", std::string(VX_PEERS_DIR) + "/sipp/" + options.scenario,
                                   "-i", options.host, "-p", std::to_string(port), "-m", std::to_string(options.calls),
                                   "-r", std::to_string(options.rate), "-nostdin", "-timeout", "120s", "-timeout_error",
                                   "-max_retrans", "10", "-max_invite_retrans", "10", "-max_non_invite_retrans", "10"};
  argv.insert(argv.end(), options.extra.begin(), options.extra.end());
  if (!options.target.empty()) argv.push_back(options.target);
  static int runs = 0;
  std::string log = "/tmp/vx-sipp-" + std::to_string(::getpid()) + "-" + std::to_string(++runs) + ".log";
  return std::make_unique<ChildProcess>(argv, log, options.workDir);
}

inline SippRun waitSipp(ChildProcess& sipp, std::chrono::seconds limit = std::chrono::seconds(150)) {
  std::optional<int> code = sipp.waitExit(limit);
  return {code ? *code : -1, sipp.output()};
}

inline SippRun runSipp(const SippOptions& options) {
  std::uint16_t port = 0;
  auto sipp = startSipp(options, port);
  return waitSipp(*sipp);
}

}  // namespace vx::test
