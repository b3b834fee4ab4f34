#pragma once
// TransactionKey: where a message's transaction lives in a store. The first level names the
// call leg (To and From URLs without parameters, and the Call-ID), the second the CSeq number,
// the third the CSeq method.
#include <utility>

#include "sip/data/Data.hpp"
#include "sip/message/SipMsg.hpp"

namespace vx {

struct TransactionKey {
  // Reads the headers without adding any the message lacks.
  explicit TransactionKey(const SipMsg& msg);
  TransactionKey(Data level1, Data level2, Data level3)
      : first(std::move(level1)), second(std::move(level2)), third(std::move(level3)) {}

  Data first;
  Data second;
  Data third;
};

}  // namespace vx
