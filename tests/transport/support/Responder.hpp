#pragma once
// A minimal SIP server on a transceiver: every request but ACK is answered 200 along its Via.
// It counts what it saw, so tests can tell repeats that reached it from those the stores absorbed.
#include <atomic>
#include <memory>

#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "transport/transceiver/SipDestination.hpp"
#include "transport/transceiver/SipTransceiver.hpp"

namespace vx::test {

class Responder {
 public:
  explicit Responder(const char* host, std::uint16_t port = 0)
      : transceiver_(std::make_unique<SipTransceiver>("responder", local(host, port), false, true, 0)) {
    transceiver_->startDispatch([this](SipMsgList& list) { answer(list); });
  }

  std::uint16_t port() const { return transceiver_->getLocalPort(); }
  int requestsSeen() const { return requests_; }
  SipTransceiver& transceiver() { return *transceiver_; }

 private:
  // A random port of the whole range when none is given, so parallel tests do not meet.
  static HostAddress local(const char* host, std::uint16_t port) {
    HostAddress address(host, port);
    address.setRandomOrder(port == 0);
    return address;
  }

  void answer(SipMsgList& list) {
    // A list ends with the message that was received; what comes before it is its context.
    auto request = Sptr<SipCommand>::cast(list.back());
    if (!request) return;
    ++requests_;
    if (request->getType() == SIP_ACK) return;
    auto response = makeSptr<StatusMsg>(*request, 200);
    if (auto destination = responseDestination(*response)) transceiver_->sendResponse(response, *destination);
  }

  std::atomic<int> requests_{0};
  std::unique_ptr<SipTransceiver> transceiver_;
};

}  // namespace vx::test
