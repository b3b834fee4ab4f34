#pragma once
// RetransmitContents: one container on its way through the send queue.
#include <chrono>
#include <utility>

#include "transport/transaction/SipMsgContainer.hpp"

namespace vx {

struct RetransmitContents {
  explicit RetransmitContents(SipMsgContainerPtr c) : container(std::move(c)) {}

  SipMsgContainerPtr container;
  // Set once the last transmission went out: the request waits one more interval for its answer.
  bool timedOut = false;
  // The delay before the next transmission; 0 until the first one.
  std::chrono::milliseconds interval{0};
  // Set once the send loop has taken it the first time.
  bool started = false;
};

}  // namespace vx
