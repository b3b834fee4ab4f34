/*
 * Wraps a session description as an application/sdp body part and keeps the text it was read from.
 */
#include "sip/body/SipSdp.hpp"

namespace vx {
namespace {

constexpr std::string_view kType = "application";
constexpr std::string_view kSubtype = "sdp";

}  // namespace

SipSdp::SipSdp() : SipContentData(kType, kSubtype) {}

SipSdp::SipSdp(const Data& text) : SipContentData(kType, kSubtype), text_(text) { session_.decode(text.view()); }

SipSdp::SipSdp(const SdpSession& session) : SipContentData(kType, kSubtype), session_(session) {}

Data SipSdp::encode() const {
  // A session that did not read, or was never filled, writes that stored text unchanged, which is
  // empty for the first and third constructors.
  if (!session_.isValid()) return text_;
  return Data(session_.encode());
}

}  // namespace vx
