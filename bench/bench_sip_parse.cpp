// Our SIP parser against libosip2 and sofia-sip on the same corpus of typical messages, in the
// same run: decode only, decode and encode, and the full job (every header read parsed, the
// SDP parsed, then encoded). Each iteration passes every corpus message through one library
// from its text, and the table at the end gives messages per second and our ratio to each peer.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/sip_parse/ParsePass.hpp"
#include "sip/header/SipHeaderCatalogue.hpp"
#include "sip/message/SipMsg.hpp"
#include "sip/sdp/SdpSession.hpp"
#include "sip/url/SipUrl.hpp"

namespace vx::bench {
namespace {

struct CorpusFile {
  const char* name;
  bool hasSdp;
};

constexpr CorpusFile kCorpus[] = {
    {"invite_sdp.sip", true}, {"ok_record_route.sip", true}, {"register_auth.sip", false},
    {"notify_mwi.sip", false}, {"ringing_180.sip", false},   {"ack.sip", false},
    {"bye.sip", false},        {"options.sip", false},
};

struct Library {
  const char* name;
  ParsePass pass;
};

struct Mode {
  ParseMode mode;
  const char* name;
};

constexpr Mode kModes[] = {
    {ParseMode::kDecode, "decode"},
    {ParseMode::kDecodeEncode, "decode+encode"},
    {ParseMode::kFull, "full"},
};

constexpr const char* kRateCounter = "msgs/s";

// --- our parser ---------------------------------------------------------------------------

std::size_t fieldBytes(const SipHeader&) { return 1; }
std::size_t fieldBytes(const SipVia& via) { return via.getHost().length() + via.getBranch().length(); }
std::size_t fieldBytes(const SipCSeq& cseq) { return cseq.getCSeq().length() + cseq.getMethod().length(); }
std::size_t fieldBytes(const SipCallId& callId) { return callId.getLocalId().length() + callId.getHost().length(); }
std::size_t fieldBytes(const SipContentType& type) { return type.getType().length() + type.getSubType().length(); }
std::size_t fieldBytes(const SipAuthorization& auth) { return auth.getScheme().length() + auth.getParams().size(); }
std::size_t fieldBytes(const SipNameAddrHeader& address) {
  const auto* url = dynamic_cast<const SipUrl*>(address.getUrl().get());
  return url ? url->getHost().length() + address.getTag().length() : 1;
}

// Every header of class H through the typed getter, which parses it on first read.
template <typename H>
std::size_t readTyped(const SipMsg& msg, std::size_t& bytes) {
  int count = msg.count<H>();
  for (int i = 0; i < count; ++i) bytes += fieldBytes(*msg.read<H>(i));
  return static_cast<std::size_t>(count);
}

// Walks the classes by type only: building the tuple would make a new Call-ID, branch and so on.
template <std::size_t... I>
std::size_t readAllTyped(const SipMsg& msg, std::size_t& bytes, std::index_sequence<I...>) {
  return (readTyped<std::tuple_element_t<I, SipHeaderClasses>>(msg, bytes) + ...);
}

std::size_t readAllTyped(const SipMsg& msg, std::size_t& bytes) {
  return readAllTyped(msg, bytes, std::make_index_sequence<std::tuple_size_v<SipHeaderClasses>>());
}

ParseOutcome oursPass(const CorpusMessage& message, ParseMode mode, std::string* encoded) {
  ParseOutcome outcome;
  Sptr<SipMsg> msg = SipMsg::decode(Data(message.text));
  if (!msg) return {"ours: SipMsg::decode failed"};
  if (mode == ParseMode::kDecode) return outcome;
  if (mode == ParseMode::kFull) {
    std::size_t bytes = 0;
    outcome.headersRead = readAllTyped(*msg, bytes);
    if (bytes == 0) return {"ours: the typed getters gave nothing"};
    if (message.hasSdp) {
      SdpSession sdp;
      if (!sdp.decode(msg->getBody().view())) return {"ours: SdpSession::decode failed"};
      outcome.mediaRead = sdp.getMedia().size();
      if (outcome.mediaRead == 0) return {"ours: SDP without media"};
    }
  }
  Data text = msg->encode();
  if (text.empty()) return {"ours: empty encoding"};
  outcome.encodedBytes = text.length();
  if (encoded) *encoded = text.str();
  return outcome;
}

// --- corpus, checks and timing ------------------------------------------------------------

const std::array<Library, 3> kLibraries = {{{"ours", &oursPass}, {"osip", &osipPass}, {"sofia", &sofiaPass}}};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_sip_parse: %s\n", what.c_str());
  std::exit(1);
}

std::vector<CorpusMessage> loadCorpus() {
  std::vector<CorpusMessage> corpus;
  for (const CorpusFile& file : kCorpus) {
    std::string path = std::string(VX_PARSE_CORPUS_DIR) + "/" + file.name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty()) die("cannot read " + path);
    corpus.push_back({file.name, text.str(), file.hasSdp});
  }
  return corpus;
}

// Before anything is timed, every library must do every step on every message, and what it
// encodes must decode again with it: a library that quietly fails would look fast.
void checkLibraries(const std::vector<CorpusMessage>& corpus) {
  for (const Library& library : kLibraries) {
    for (const CorpusMessage& message : corpus) {
      for (const Mode& mode : kModes) {
        std::string encoded;
        ParseOutcome outcome = library.pass(message, mode.mode, &encoded);
        std::string where = std::string(library.name) + " " + mode.name + " " + message.name + ": ";
        if (outcome.failure) die(where + outcome.failure);
        if (mode.mode == ParseMode::kDecode) continue;
        std::string startLine = message.text.substr(0, message.text.find('\r'));
        if (encoded.compare(0, startLine.size(), startLine) != 0) die(where + "encoding lost the start line");
        if (mode.mode == ParseMode::kFull && outcome.headersRead == 0) die(where + "no header read");
        if (mode.mode == ParseMode::kFull && message.hasSdp && outcome.mediaRead == 0) die(where + "no SDP media");
        if (const char* failure = library.pass({message.name, encoded, message.hasSdp}, mode.mode, nullptr).failure) {
          die(where + "its own encoding does not decode: " + failure);
        }
      }
    }
  }
}

void runPasses(benchmark::State& state, const std::vector<CorpusMessage>& corpus, ParsePass pass, ParseMode mode) {
  for (auto _ : state) {
    for (const CorpusMessage& message : corpus) {
      ParseOutcome outcome = pass(message, mode, nullptr);
      if (outcome.failure) die(outcome.failure);
      benchmark::DoNotOptimize(outcome);
    }
  }
  state.counters[kRateCounter] =
      benchmark::Counter(static_cast<double>(corpus.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Prints the runs as usual and keeps each one's rate for the table at the end.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  static std::string benchmarkName(const char* library, const Mode& mode) {
    return std::string(library) + "/" + mode.name;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With --benchmark_repetitions the median, reported after the single runs, replaces them.
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
      auto counter = run.counters.find(kRateCounter);
      if (counter != run.counters.end()) rates_[run.run_name.str()] = counter->second.value;
    }
  }

  void printSummary(std::size_t corpusSize) const {
    std::printf("\nSIP parse: messages per second over %zu corpus messages (ratio: ours / peer)\n", corpusSize);
    std::printf("%-14s %12s %12s %12s %10s %11s\n", "mode", "ours", "osip", "sofia", "ours/osip", "ours/sofia");
    for (const Mode& mode : kModes) {
      double ours = rate("ours", mode), osip = rate("osip", mode), sofia = rate("sofia", mode);
      std::printf("%-14s %12.0f %12.0f %12.0f %10.2f %11.2f\n", mode.name, ours, osip, sofia, ratio(ours, osip),
                  ratio(ours, sofia));
    }
  }

 private:
  double rate(const char* library, const Mode& mode) const {
    auto it = rates_.find(benchmarkName(library, mode));
    return it == rates_.end() ? 0.0 : it->second;
  }
  static double ratio(double ours, double peer) { return peer > 0 ? ours / peer : 0.0; }

  std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) {
  using namespace vx::bench;
  osipSetUp();
  sofiaSetUp();
  static const std::vector<CorpusMessage> corpus = loadCorpus();
  checkLibraries(corpus);
  for (const Mode& mode : kModes) {
    for (const Library& library : kLibraries) {
      benchmark::RegisterBenchmark(RateReporter::benchmarkName(library.name, mode).c_str(),
                                   [pass = library.pass, parseMode = mode.mode](benchmark::State& state) {
                                     runPasses(state, corpus, pass, parseMode);
                                   });
    }
  }
  // The libraries are compared within one run on a shared machine: repeated runs in random
  // order spread a busy moment over all of them, and the table takes the medians. Flags given
  // on the command line come later and win.
  std::vector<char*> args = {argv[0]};
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  static char minTime[] = "--benchmark_min_time=0.1";
  args.insert(args.end(), {repetitions, interleave, aggregatesOnly, minTime});
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary(corpus.size());
  benchmark::Shutdown();
  return 0;
}
