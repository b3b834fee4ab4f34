/*
 * Parses the value of one "a=" line of a media description and writes the attribute lines back.
 * parse puts rtpmap values into a list and gives rtcp, direction and x-private to
 * parseAddressAttribute. Anything else goes to the SdpAttributes base, so the base only sees what
 * this layer does not take. encode writes rtcp, direction, x-private and rtpmap lines in that
 * order, then the base's lines.
 */
#include "sip/sdp/SdpMediaAttributes.hpp"

#include <algorithm>

#include "sip/sdp/SdpText.hpp"

namespace vx {

namespace {

constexpr std::string_view kRtpmap = "rtpmap:";
constexpr std::string_view kRtcp = "rtcp:";
constexpr std::string_view kDirection = "direction:";
constexpr std::string_view kXPrivate = "x-private:";

struct RoleName {
  SdpConnectionRole role;
  std::string_view name;
};
// The order must match SdpConnectionRole's values, because encode indexes this table by the enum
// cast to int.
constexpr RoleName kRoleNames[] = {
    {SdpConnectionRole::Passive, "passive"},
    {SdpConnectionRole::Active, "active"},
    {SdpConnectionRole::Both, "both"},
};

// "IN IP4 host[:port]" as fields 2 to 4 of an attribute with exactly four fields.
bool hasInIp4Address(const detail::SdpFields& fields, std::size_t count) {
  // `count` selects the layout. For "5000 IN IP4 host" with count 4, fields 1 and 2 must be IN and
  // IP4 and field 3 is the host. For x-private, count 3 reads "IN IP4 host".
  return fields.size() == count && fields[count - 3] == "IN" && fields[count - 2] == "IP4";
}

// For example, "0 PCMU/8000" gives payload 0, name PCMU, clock 8000 and channels 0, while "97
// opus/48000/2" gives channels 2. Fewer than two fields throws.
SdpRtpMap parseRtpMap(std::string_view value) {
  detail::SdpFields fields = detail::sdpFields(value, ' ');
  if (fields.size() < 2) throw detail::SdpExceptionParamNumErr();
  SdpRtpMap map;
  map.payloadType = detail::sdpStrtol(fields[0]);
  // Fields by position, an empty one included: "/0" is an empty name, not the name "0".
  std::string_view encoding = fields[1];
  std::size_t slash = encoding.find('/');
  map.encodingName = std::string(encoding.substr(0, slash));
  // Without a slash the clock rate stays 0.
  if (slash == std::string_view::npos) return map;
  std::string_view rest = encoding.substr(slash + 1);
  std::size_t second = rest.find('/');
  map.clockRate = detail::sdpAtoiSigned(rest.substr(0, second));
  if (second != std::string_view::npos) map.channels = detail::sdpAtoiSigned(rest.substr(second + 1));
  return map;
}

void appendAddressPort(std::string& out, const SdpAddressPort& at) {
  out += " IN IP4 " + at.address;
  // Port 0 means no port, so none is written.
  if (at.port != 0) out += ":" + std::to_string(at.port);
}

}  // namespace

bool SdpMediaAttributes::parseAddressAttribute(std::string_view value) {
  if (value.starts_with(kRtcp)) {
    detail::SdpFields fields = detail::sdpFields(value.substr(kRtcp.size()), ' ');
    SdpAddressPort rtcp;
    // When the address is present, sdpSplitHostPort receives rtcp.port as well, so that call has
    // the last say on the port.
    if (!fields.empty()) rtcp.port = detail::sdpAtoiSigned(fields[0]);
    if (hasInIp4Address(fields, 4)) detail::sdpSplitHostPort(fields[3], rtcp.address, rtcp.port);
    rtcp_ = std::move(rtcp);
    return true;
  }
  if (value.starts_with(kDirection)) {
    detail::SdpFields fields = detail::sdpFields(value.substr(kDirection.size()), ' ');
    for (const RoleName& r : kRoleNames) {
      // An unmatched role keeps the earlier role_. roleAddress_ is only overwritten when an
      // address is present, so an earlier address can outlive a later line.
      if (!fields.empty() && fields[0] == r.name) role_ = r.role;
    }
    if (hasInIp4Address(fields, 4)) detail::sdpSplitHostPort(fields[3], roleAddress_.address, roleAddress_.port);
    return true;
  }
  if (value.starts_with(kXPrivate)) {
    detail::SdpFields fields = detail::sdpFields(value.substr(kXPrivate.size()), ' ');
    // The attribute is kept even without a usable address, so it is written back.
    SdpAddressPort at;
    if (hasInIp4Address(fields, 3)) detail::sdpSplitHostPort(fields[2], at.address, at.port);
    xPrivate_ = std::move(at);
    return true;
  }
  // False sends the value on to the base class.
  return false;
}

void SdpMediaAttributes::parse(std::string_view value) {
  if (value.starts_with(kRtpmap)) {
    // parseRtpMap throws before push_back, so a bad rtpmap adds nothing.
    rtpMaps_.push_back(parseRtpMap(value.substr(kRtpmap.size())));
    return;
  }
  if (!parseAddressAttribute(value)) SdpAttributes::parse(value);
}

bool SdpMediaAttributes::decode(std::string_view value) {
  try {
    // Unlike the other decode methods, this one calls parse on this object directly rather than on
    // a copy.
    parse(value);
    return true;
  } catch (...) {
    return false;
  }
}

void SdpMediaAttributes::removeRtpMap(std::int32_t payloadType) {
  // Removes every entry with that payload type; if none matches, nothing changes.
  std::erase_if(rtpMaps_, [&](const SdpRtpMap& m) { return m.payloadType == payloadType; });
}

std::string SdpMediaAttributes::encode() const {
  std::string out;
  // An rtcp entry with port 0 is not written even when set.
  if (rtcp_ && rtcp_->port != 0) {
    out += "a=rtcp:" + std::to_string(rtcp_->port);
    if (!rtcp_->address.empty()) out += " IN IP4 " + rtcp_->address;
    out += "\r\n";
  }
  if (role_) {
    out += "a=direction:";
    out += kRoleNames[static_cast<int>(*role_)].name;
    if (!roleAddress_.address.empty()) appendAddressPort(out, roleAddress_);
    out += "\r\n";
  }
  if (xPrivate_) {
    out += "a=x-private:";
    // x-private is always written when set. Its address is written only with both an address and a
    // nonzero port, so one parsed without an address comes back as a bare "a=x-private:".
    if (!xPrivate_->address.empty() && xPrivate_->port != 0) appendAddressPort(out, *xPrivate_);
    out += "\r\n";
  }
  for (const SdpRtpMap& m : rtpMaps_) {
    // The clock rate is always written, even 0. Channels are written only above 1, so "/1" is
    // dropped.
    out += "a=rtpmap:" + std::to_string(m.payloadType) + " " + m.encodingName + "/" + std::to_string(m.clockRate);
    if (m.channels > 1) out += "/" + std::to_string(m.channels);
    out += "\r\n";
  }
  return out + SdpAttributes::encode();
}

}  // namespace vx
