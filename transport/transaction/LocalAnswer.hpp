#pragma once
// The answer a request gets from this side when it could not be sent or no answer came in time:
// a response made from the request's text as sent, queued with the received messages so that its
// transaction ends as if the peer had answered.
#include <string>

#include "transport/transaction/Fifo.hpp"
#include "transport/transaction/SipMsgContainer.hpp"

namespace vx {

// `reason` replaces the status code's usual reason phrase when not empty. The request is read
// back from its text whatever its size, so one refused for being too large to send is answered
// too; nothing is queued when no text is left to read.
void answerLocally(const SipMsgContainer& request, int statusCode, const std::string& reason,
                   Fifo<SipMsgContainerPtr>& received);

}  // namespace vx
