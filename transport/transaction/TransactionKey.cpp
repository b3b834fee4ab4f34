/*
 * Builds a message's transaction key from its headers: the To and From URL text followed by the
 * Call-ID, then the CSeq number and method, with any missing header leaving its part unfilled or
 * marked invalid.
 */
#include "transport/transaction/TransactionKey.hpp"

#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

namespace {

template <typename H>
Data addressText(const SipMsg& msg) {
  Sptr<const H> header = msg.find<H>();
  // A missing header or URL yields the invalid marker, so keys still form for malformed messages.
  if (!header) return transaction::kInvalidUrlText;
  const Sptr<BaseUrl>& url = header->getUrl();
  return url ? url->getNameAddr() : Data(transaction::kInvalidUrlText);
}

}  // namespace

TransactionKey::TransactionKey(const SipMsg& msg) {
  first = addressText<SipTo>(msg) + addressText<SipFrom>(msg);
  if (Sptr<const SipCallId> callId = msg.find<SipCallId>()) first += callId->getCallIdData();
  // Without a CSeq, second and third keep their default values.
  if (Sptr<const SipCSeq> cseq = msg.find<SipCSeq>()) {
    second = cseq->getCSeq();
    third = cseq->getMethod();
  }
}

}  // namespace vx
