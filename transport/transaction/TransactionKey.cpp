#include "transport/transaction/TransactionKey.hpp"

#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "transport/transaction/TransactionDefaults.hpp"

namespace vx {

namespace {

template <typename H>
Data addressText(SipMsg& msg) {
  if (msg.count<H>() == 0) return transaction::kInvalidUrlText;
  const Sptr<BaseUrl>& url = msg.get<H>(0)->getUrl();
  return url ? url->getNameAddr() : Data(transaction::kInvalidUrlText);
}

}  // namespace

TransactionKey::TransactionKey(SipMsg& msg) {
  first = addressText<SipTo>(msg) + addressText<SipFrom>(msg);
  if (msg.count<SipCallId>() > 0) first += msg.get<SipCallId>(0)->getCallIdData();
  if (msg.count<SipCSeq>() > 0) {
    Sptr<SipCSeq> cseq = msg.get<SipCSeq>(0);
    second = cseq->getCSeq();
    third = cseq->getMethod();
  }
}

}  // namespace vx
