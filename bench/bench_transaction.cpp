// The transaction layer's share of one transaction: a request (each on a call leg of its own, as
// a flood of OPTIONS is) through the sent-request store and its final response back, and the ordering of the timer queue's delayed items.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sip/message/SipMsg.hpp"
#include "transport/transaction/TimerContainer.hpp"
#include "transport/transaction/SipSentRequestDB.hpp"
#include "transport/transaction/TransactionDefaults.hpp"
#include "transport/transaction/TransactionHash.hpp"

namespace {

using namespace vx;

const std::string kRequest =
    "OPTIONS sip:bob@biloxi.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP client.atlanta.example.com:5060;branch=z9hG4bK74bf9\r\n"
    "From: <sip:alice@atlanta.example.com>;tag=9fxced76sl\r\n"
    "To: <sip:bob@biloxi.example.com>\r\n"
    "Call-ID: NUMBER@atlanta.example.com\r\n"
    "CSeq: NUMBER OPTIONS\r\n"
    "Content-Length: 0\r\n\r\n";

std::string withNumber(const std::string& text, long number) {
  std::string out = text;
  for (std::size_t at; (at = out.find("NUMBER")) != std::string::npos;) out.replace(at, 6, std::to_string(number));
  return out;
}

void BM_RequestAndFinalResponse(benchmark::State& state) {
  SipTransactionGC collector(std::chrono::milliseconds(0));
  SipSentRequestDB store(collector);
  long number = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string request = withNumber(kRequest, number);
    Sptr<SipMsg> message = SipMsg::decode(Data(request));
    std::string response = "SIP/2.0 200 OK" + request.substr(request.find("\r\n"));
    auto received = std::make_shared<SipMsgContainer>(SipMsg::decode(Data(response)));
    // Keep the store at the size it has with this many transactions in their 37 s.
    if (++number % 4096 == 0) {
      for (int i = 0; i < 37; ++i) collector.tick();
    }
    state.ResumeTiming();
    SipMsgContainerPtr sent = store.processSend(message);
    benchmark::DoNotOptimize(store.processReceive(received));
    collector.collect(sent, 35);  // as the send loop does once the request is answered
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestAndFinalResponse);

// Call legs into a fresh hash: ordinary Call-IDs (arg 0) against ones made so that a plain
// "h * 5 + byte" sum puts them all in one bucket (arg 1: mixes of "aq" and "bl", which add the
// same to that sum). With the keyed hash the two take about the same time.
std::vector<std::string> callLegKeys(std::size_t count, bool colliding) {
  const std::string leg = "sip:bob@biloxi.example.comsip:alice@atlanta.example.com";
  std::vector<std::string> keys;
  keys.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    std::string id;
    for (int bit = 0; bit < 16; ++bit) {
      if (colliding) {
        id += (n >> bit & 1) ? "bl" : "aq";
      } else {
        id += static_cast<char>('a' + (n * 7919 + static_cast<std::size_t>(bit) * 31) % 26);
        id += static_cast<char>('a' + (n >> bit) % 26);
      }
    }
    keys.push_back(leg + id + "@atlanta.example.com");
  }
  return keys;
}

void BM_InsertCallLegs(benchmark::State& state) {
  const std::vector<std::string> text = callLegKeys(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  std::vector<Data> keys(text.begin(), text.end());
  for (auto _ : state) {
    TransactionHash hash(transaction::kInitialHashSize);
    for (const Data& key : keys) hash.findOrInsert(key);
    benchmark::DoNotOptimize(hash.size());
  }
  TransactionHash hash(transaction::kInitialHashSize);
  for (const Data& key : keys) hash.findOrInsert(key);
  state.counters["longest_chain"] = static_cast<double>(hash.longestChain());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel(state.range(1) != 0 ? "colliding Call-IDs" : "ordinary Call-IDs");
}
BENCHMARK(BM_InsertCallLegs)->Args({8000, 0})->Args({8000, 1})->Args({32000, 0})->Args({32000, 1})
    ->Unit(benchmark::kMillisecond);

// A send queue with a thousand transactions in flight: place their timers, then take them in due order.
void BM_TimerContainerThousandTimers(benchmark::State& state) {
  TimerContainer<int> timers;
  std::deque<int> ready;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) timers.add(TimeVal(std::chrono::milliseconds((i * 7919) % 4000)), i);
    timers.moveDue(TimeVal(std::chrono::milliseconds(4000)), ready);
    ready.clear();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TimerContainerThousandTimers);

}  // namespace

BENCHMARK_MAIN();
