/*
 * Holds a call's From, To, Call-ID and CSeq as copies of its own, each made through the header's
 * duplicate. A leg therefore never shares a header with the message it came from or with another
 * leg. Construction, the copy constructor, assignment and every setter all go through that copy
 * step. Equality checks all four parts, but the text form writes only From, To and Call-ID, and no
 * call leg is ever parsed from text.
 */
#include "sip/message/SipCallLeg.hpp"

#include <csignal>

#include "runtime/log/Assert.hpp"
#include "runtime/log/Log.hpp"
#include "sip/message/SipMsg.hpp"
#include "sip/message/SipRequestRules.hpp"

namespace vx {
namespace {

template <typename H>
Sptr<H> copyOf(const H& header) {
  return Sptr<H>::cast(header.duplicate());
}

}  // namespace

SipCallLeg::SipCallLeg()
    : from_(makeSptr<SipFrom>()),
      to_(makeSptr<SipTo>()),
      callId_(makeSptr<SipCallId>(Data())),
      cseq_(makeSptr<SipCSeq>()) {}

SipCallLeg::SipCallLeg(const SipFrom& from, const SipTo& to, const SipCallId& callId, const SipCSeq& cseq)
    : from_(copyOf(from)), to_(copyOf(to)), callId_(copyOf(callId)), cseq_(copyOf(cseq)) {}

SipCallLeg::SipCallLeg(SipMsg& msg)
    : SipCallLeg(*detail::firstOrEmpty<SipFrom>(msg), *detail::firstOrEmpty<SipTo>(msg),
                 *detail::firstOrEmpty<SipCallId>(msg), *detail::firstOrEmpty<SipCSeq>(msg)) {}

// Reports through Assert and raises SIGTRAP only when Assert returns true; either way the leg
// keeps the empty headers of the default constructor.
SipCallLeg::SipCallLeg(const Data&) : SipCallLeg() {
  if (Assert(__FILE_NAME__, __LINE__, "SipCallLeg cannot be parsed from text")) std::raise(SIGTRAP);
}

SipCallLeg::SipCallLeg(const SipCallLeg& other)
    : SipCallLeg(*other.from_, *other.to_, *other.callId_, *other.cseq_) {}

SipCallLeg& SipCallLeg::operator=(const SipCallLeg& other) {
  if (this != &other) {
    from_ = copyOf(*other.from_);
    to_ = copyOf(*other.to_);
    callId_ = copyOf(*other.callId_);
    cseq_ = copyOf(*other.cseq_);
  }
  return *this;
}

void SipCallLeg::setFrom(const SipFrom& from) { from_ = copyOf(from); }
void SipCallLeg::setTo(const SipTo& to) { to_ = copyOf(to); }
void SipCallLeg::setCallId(const SipCallId& callId) { callId_ = copyOf(callId); }
void SipCallLeg::setCSeq(const SipCSeq& cseq) { cseq_ = copyOf(cseq); }

bool SipCallLeg::sameParts(const SipCallLeg& other) const {
  return callId_->areEqual(*other.callId_) && cseq_->areEqual(*other.cseq_) && to_->areEqual(*other.to_) &&
         from_->areEqual(*other.from_);
}

bool SipCallLeg::operator==(const SipCallLeg& other) const {
  Log(kSipLogChannel, LOG_TRACE, "in SipCallLeg::operator == ");
  return sameParts(other);
}

bool SipCallLeg::operator!=(const SipCallLeg& other) const {
  Log(kSipLogChannel, LOG_TRACE, "in SipCallLeg::operator != ");
  return !sameParts(other);
}

// CSeq is left out of the text even though it counts for equality, so two legs that differ only in
// CSeq encode alike.
Data SipCallLeg::encode() const { return from_->encode() + to_->encode() + callId_->encode(); }

bool SipCallLeg::areEqual(const SipHeader& other) const {
  // A header of any other class is never equal to a call leg.
  auto* that = dynamic_cast<const SipCallLeg*>(&other);
  return that && *this == *that;
}

SipHeaderFields SipCallLeg::getFields() const {
  return {{"from", from_->encode()}, {"to", to_->encode()}, {"call-id", callId_->encode()}, {"cseq", cseq_->encode()}};
}

}  // namespace vx
