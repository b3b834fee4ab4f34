#include "transport/transaction/LocalAnswer.hpp"

#include <algorithm>

#include "runtime/log/Log.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

void answerLocally(const SipMsgContainer& request, int statusCode, const std::string& reason,
                   Fifo<SipMsgContainerPtr>& received) {
  // Read afresh from the text as sent: the sender may still be reading its request object,
  // which parses headers in place, and a response adds a To tag to its request.
  Data text = request.getText();
  // Our own text: read back whatever its size, even one refused for being too large to send.
  SipMsgLimits ownText;
  ownText.maxMessageBytes = std::max(ownText.maxMessageBytes, text.length());
  auto copy = text.empty() ? Sptr<SipCommand>() : Sptr<SipCommand>::cast(SipMsg::decode(text, ownText));
  if (!copy) {
    Log(transaction::kSendLogChannel, LOG_ERROR, "no request left to answer with %d", statusCode);
    return;
  }
  auto response = makeSptr<StatusMsg>(*copy, statusCode);
  if (!reason.empty()) response->setReasonPhrase(Data(reason));
  response->setLocallyGenerated(true);
  auto local = std::make_shared<SipMsgContainer>(Sptr<SipMsg>(response));
  local->setText(response->encode());
  received.add(std::move(local));
}

}  // namespace vx
