// Cost of decoding and encoding SIP messages against their size. Each shape is measured at
// 1 KiB and 60 KiB; the per_byte counter (time per byte) should stay about the same for both sizes of a shape
// when decoding is linear. Framing a stream is measured the same way: a header block that arrives
// in 1-byte pieces should cost the same per byte at 1 KiB and at 60 KiB. Its ratio_to_whole
// counter compares it with the same block framed at once, where one call scans it all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "sip/message/SipMsg.hpp"
#include "transport/tcp/StreamFraming.hpp"

namespace {

constexpr std::size_t kSmall = 1024;
constexpr std::size_t kLarge = 60 * 1024;

const std::string kHead =
    "INVITE sip:bob@biloxi.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP client.atlanta.example.com:5060;branch=z9hG4bK74bf9\r\n"
    "From: Alice <sip:alice@atlanta.example.com>;tag=9fxced76sl\r\n"
    "To: Bob <sip:bob@biloxi.example.com>\r\n"
    "Call-ID: 3848276298220188511@atlanta.example.com\r\n"
    "CSeq: 1 INVITE\r\n";

// Grows the message with pieces until it reaches the size, then closes the header section.
template <typename Piece>
std::string build(std::size_t size, const std::string& opening, Piece piece, const std::string& closing) {
  std::string text = kHead + opening;
  for (int i = 0; text.size() + closing.size() + 4 < size; ++i) text += piece(i);
  return text + closing + "\r\n\r\n";
}

std::string manyHeaders(std::size_t size) {
  return build(size, "", [](int i) { return "X-Header-" + std::to_string(i) + ": some value here\r\n"; }, "X-End: 1");
}

std::string manyFolds(std::size_t size) {
  return build(size, "Subject: start", [](int) { return std::string("\r\n  folded word"); }, "");
}

std::string longList(std::size_t size) {
  return build(size, "Record-Route: <sip:p0.example.net;lr>",
               [](int i) { return ",<sip:p" + std::to_string(i) + ".example.net;lr>"; }, "");
}

std::string bigBody(std::size_t size) {
  std::string body(size - kHead.size() - 64, 'x');
  return kHead + "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Raised far enough that the benchmark measures the parser, not the refusal.
vx::SipMsgLimits benchLimits() {
  vx::SipMsgLimits limits;
  limits.maxHeaderValues = 1 << 20;
  return limits;
}

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["per_byte"] = benchmark::Counter(static_cast<double>(bytes),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

template <std::string (*Make)(std::size_t)>
void BM_Decode(benchmark::State& state) {
  vx::Data text(Make(static_cast<std::size_t>(state.range(0))));
  vx::SipMsgLimits limits = benchLimits();
  for (auto _ : state) {
    vx::Sptr<vx::SipMsg> msg = vx::SipMsg::decode(text, limits);
    if (!msg) state.SkipWithError("message did not decode");
    benchmark::DoNotOptimize(msg.get());
  }
  report(state, text.length());
}

template <std::string (*Make)(std::size_t)>
void BM_DecodeEncode(benchmark::State& state) {
  vx::Data text(Make(static_cast<std::size_t>(state.range(0))));
  vx::SipMsgLimits limits = benchLimits();
  for (auto _ : state) {
    vx::Sptr<vx::SipMsg> msg = vx::SipMsg::decode(text, limits);
    if (!msg) state.SkipWithError("message did not decode");
    vx::Data out = msg->encode();
    benchmark::DoNotOptimize(out.text());
  }
  report(state, text.length());
}

// Frames `text` as the transport's reader does when it arrives in pieces of `piece` bytes: one
// framer for the stream, resumed after each piece (or, `afresh`, a new look from the start after
// each piece). Returns false when the message was not found whole.
bool frameInPieces(std::string_view text, std::size_t piece, bool afresh) {
  vx::StreamFramer framer;
  vx::StreamFrame frame{vx::StreamFrame::Status::kIncomplete, 0};
  for (std::size_t received = 0; frame.status == vx::StreamFrame::Status::kIncomplete && received < text.size();) {
    received = std::min(text.size(), received + piece);
    frame = afresh ? vx::findMessageEnd(text.substr(0, received)) : framer.next(text.substr(0, received));
  }
  return frame.status == vx::StreamFrame::Status::kComplete && frame.length == text.size();
}

// Time per byte of framing the message whole, by a loop of its own.
double wholePerByte(std::string_view text) {
  constexpr int kRounds = 2000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(frameInPieces(text, text.size(), false));
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kRounds / static_cast<double>(text.size());
}

// range(0): the message's size; range(1): piece size, 0 for the whole message at once;
// range(2): 1 to look afresh after each piece, as a reader without a resumable framer would.
// The ratio counter is this case's time per byte over that of framing the message whole.
void BM_FrameStream(benchmark::State& state) {
  const std::string text = manyHeaders(static_cast<std::size_t>(state.range(0)));
  const std::size_t piece = state.range(1) == 0 ? text.size() : static_cast<std::size_t>(state.range(1));
  const bool afresh = state.range(2) != 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!frameInPieces(text, piece, afresh)) state.SkipWithError("message not framed");
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  const double perByte = spent.count() / static_cast<double>(state.iterations()) / static_cast<double>(text.size());
  report(state, text.size());
  state.counters["ratio_to_whole"] = perByte / wholePerByte(text);
}

}  // namespace

BENCHMARK(BM_FrameStream)
    ->Args({kLarge, 0, 0})
    ->Args({kSmall, 1, 0})
    ->Args({kLarge, 1, 0})
    ->Args({kSmall, 1, 1})
    ->Args({kLarge, 1, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode<manyHeaders>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Decode<manyFolds>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Decode<longList>)->Arg(kSmall)->Arg(8192)->Arg(16384)->Arg(kLarge);
BENCHMARK(BM_Decode<bigBody>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_DecodeEncode<manyHeaders>)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_DecodeEncode<longList>)->Arg(kSmall)->Arg(kLarge);

BENCHMARK_MAIN();
