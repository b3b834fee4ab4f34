// libFuzzer target of the transaction stores, fed decoded messages: the input is a script of
// pieces separated by "\n--\n", each a control byte and a SIP message. The control byte says
// whether the message arrives from the network, is sent by this side, is answered by this side
// (a response made from it with a code the byte chooses), or whether the collector ticks. The
// stores must never raise the assertion routine, every list they deliver ends with the message
// that arrived, and once every delay has passed nothing that was answered or collected is left.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>

#include "fuzz/AbortOnAssert.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/SipMsg.hpp"
#include "sip/message/StatusMsg.hpp"
#include "transport/transaction/SipSentRequestDB.hpp"
#include "transport/transaction/SipSentResponseDB.hpp"
#include "transport/transaction/SipTransactionGC.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace {

[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "%s\n", property);
  std::abort();
}

constexpr std::string_view kSeparator = "\n--\n";
constexpr int kMaxPieces = 32;
constexpr int kStatusCodes[] = {100, 180, 183, 200, 202, 302, 401, 404, 486, 487, 500, 603};

void receive(vx::SipTransactionDB& store, const vx::Sptr<vx::SipMsg>& msg, std::string_view text) {
  auto container = std::make_shared<vx::SipMsgContainer>(msg);
  container->setText(vx::Data(text));
  std::optional<vx::SipMsgList> list = store.processReceive(container);
  if (list && (list->empty() || list->back() != msg)) fail("a delivered list does not end with its message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::fuzz::abortOnAssert();

  vx::SipTransactionGC collector(std::chrono::milliseconds(0));
  {
    vx::SipSentRequestDB requests(collector);
    vx::SipSentResponseDB responses(collector);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int piece = 0; piece < kMaxPieces && !rest.empty(); ++piece) {
      std::size_t end = rest.find(kSeparator);
      std::string_view text = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kSeparator.size());
      if (text.empty()) continue;
      const auto control = static_cast<unsigned char>(text.front());
      text.remove_prefix(1);
      if ((control & 3) == 3) {
        for (int i = 0; i < (control >> 2); ++i) collector.tick();
        continue;
      }
      vx::Sptr<vx::SipMsg> msg = vx::SipMsg::decode(vx::Data(text));
      if (!msg) continue;
      const bool response = msg->getType() == vx::SIP_STATUS;
      switch (control & 3) {
        case 0:  // from the network
          receive(response ? static_cast<vx::SipTransactionDB&>(requests) : responses, msg, text);
          break;
        case 1:  // sent by this side, taken by the collector as the send loop does once it is done
          collector.collect((response ? static_cast<vx::SipTransactionDB&>(responses) : requests).processSend(msg),
                            vx::transaction::kLongDelay);
          break;
        default:  // answered by this side
          if (auto request = vx::Sptr<vx::SipCommand>::cast(msg)) {
            int code = kStatusCodes[(control >> 2) % std::size(kStatusCodes)];
            vx::Sptr<vx::SipMsg> answer = vx::makeSptr<vx::StatusMsg>(*request, code);
            collector.collect(responses.processSend(answer), vx::transaction::kLongDelay);
          }
          break;
      }
    }
    // Past every delay, every container handed to the collector is gone, and with it its item.
    for (int i = 0; i < 3 * (vx::transaction::kLongDelay + 2); ++i) collector.tick();
    if (requests.transactionCount() != 0) fail("a sent request outlived every delay");
    if (responses.transactionCount() != 0) fail("a received request outlived every delay");
  }
  if (collector.pending() != 0) fail("the collector kept a container of a store that went away");
  return 0;
}
