/*
 * Turns the value of a "b=" line into a modifier and a signed value, and back again. parse throws
 * on a bad form. decode wraps parse so that failure gives false and leaves the object unchanged.
 * encode writes the "modifier:value" form that parse reads.
 */
#include "sip/sdp/SdpBandwidth.hpp"

#include "runtime/log/Log.hpp"
#include "sip/sdp/SdpText.hpp"

namespace vx {

SdpBandwidth SdpBandwidth::parse(std::string_view value) {
  detail::SdpFields fields = detail::sdpFields(value, ':');
  // At least the modifier and the value are needed, and any further colon fields are ignored. For
  // example, "AS:64" gives AS and 64.
  if (fields.size() < 2) {
    Log(kSdpLogChannel, LOG_ERROR, "SdpBandwidth: Not enough parameters");
    throw detail::SdpExceptionParamNumErr();
  }
  SdpBandwidth bandwidth;
  if (fields[0] == "AS") {
    bandwidth.modifier_ = SdpBandwidthModifier::AS;
  } else if (fields[0] == "CT") {
    bandwidth.modifier_ = SdpBandwidthModifier::CT;
  } else {
    Log(kSdpLogChannel, LOG_ERROR, "SdpBandwidth: Undefined Modifier");
    throw detail::SdpExceptionUndefModifier();
  }
  bandwidth.value_ = detail::sdpAtoiSigned(fields[1]);
  return bandwidth;
}

bool SdpBandwidth::decode(std::string_view value) {
  try {
    *this = parse(value);
    return true;
  } catch (...) {
    return false;
  }
}

std::string SdpBandwidth::encode() const {
  // Any modifier other than AS is written as CT.
  return std::string(modifier_ == SdpBandwidthModifier::AS ? "AS" : "CT") + ":" + std::to_string(value_);
}

}  // namespace vx
