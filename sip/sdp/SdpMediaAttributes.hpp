/*
 * Holds the typed parts of a media description's attribute lines. An optional member marks whether
 * its line is written at all. The role keeps its address in a separate plain member, and rtpmap
 * entries form a list keyed by payload type. parse fills these members from one line value at a
 * time, and encode reads them back in a fixed order before the base class's lines.
 */
#pragma once
// The "a=" lines of a media description: those of SdpAttributes plus rtcp, direction (the
// connection role), x-private and rtpmap, which it understands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sip/sdp/SdpAttributes.hpp"

namespace vx {

// A port of 0 means none, and the encoders omit it.
struct SdpAddressPort {
  std::string address;
  std::int32_t port = 0;
};

// The values index the role-name table in the .cpp, so their order must match it.
enum class SdpConnectionRole { Passive = 0, Active = 1, Both = 2 };

struct SdpRtpMap {
  std::int32_t payloadType = 0;
  std::string encodingName;
  std::int32_t clockRate = 0;
  std::int32_t channels = 0;  // 0 when not given
};

class SdpMediaAttributes : public SdpAttributes {
 public:
  // Returns false when parse throws, without undoing what the base class may have stored.
  bool decode(std::string_view value);
  std::string encode() const;

  const std::optional<SdpAddressPort>& getRtcp() const { return rtcp_; }
  void setRtcp(std::optional<SdpAddressPort> rtcp) { rtcp_ = std::move(rtcp); }
  const std::optional<SdpConnectionRole>& getRole() const { return role_; }
  const SdpAddressPort& getRoleAddress() const { return roleAddress_; }
  // Leaving out `address` resets the role address to empty, which stops it from being written.
  void setRole(std::optional<SdpConnectionRole> role, SdpAddressPort address = {}) {
    role_ = role;
    roleAddress_ = std::move(address);
  }
  const std::optional<SdpAddressPort>& getXPrivate() const { return xPrivate_; }
  void setXPrivate(std::optional<SdpAddressPort> address) { xPrivate_ = std::move(address); }

  const std::vector<SdpRtpMap>& getRtpMaps() const { return rtpMaps_; }
  void addRtpMap(SdpRtpMap map) { rtpMaps_.push_back(std::move(map)); }
  void removeRtpMap(std::int32_t payloadType);

  void parse(std::string_view value);  // throws the detail SDP errors

 private:
  bool parseAddressAttribute(std::string_view value);

  // Written only when its port is nonzero.
  std::optional<SdpAddressPort> rtcp_;
  std::optional<SdpConnectionRole> role_;
  SdpAddressPort roleAddress_;
  std::optional<SdpAddressPort> xPrivate_;
  std::vector<SdpRtpMap> rtpMaps_;
};

}  // namespace vx
