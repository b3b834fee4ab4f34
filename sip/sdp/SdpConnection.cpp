/*
 * Reads and writes the value of a "c=" line. parse first splits on '/'. The part before the first
 * slash holds "IN IP4 address", a second part is the multicast TTL and a third is the address
 * count. One part gives a unicast connection in address_. More parts give a multicast one whose
 * address lives in the SdpMulticast instead. encode writes the same layout back, and decode wraps
 * parse so that failure gives false with no change.
 */
#include "sip/sdp/SdpConnection.hpp"

#include "runtime/log/Log.hpp"
#include "sip/sdp/SdpText.hpp"

namespace vx {

namespace {
// The largest TTL accepted. A larger one is logged and the TTL left absent; the line does not
// fail.
constexpr std::uint32_t kMaxTtl = 255;
}

SdpConnection SdpConnection::parse(std::string_view value) {
  detail::SdpFields parts = detail::sdpFields(value, '/');
  if (parts.empty()) {
    Log(kSdpLogChannel, LOG_ERROR, "SdpConnection: parameter count < 1 on connection list");
    throw detail::SdpExceptionParamNumErr();
  }
  detail::SdpFields fields = detail::sdpFields(parts[0], ' ');
  if (fields.empty() || fields[0] != "IN") {
    Log(kSdpLogChannel, LOG_ERROR, "addressSpec: {%.*s}", static_cast<int>(parts[0].size()), parts[0].data());
    Log(kSdpLogChannel, LOG_ERROR, "SdpConnection: unknown transport type");
    throw detail::SdpExceptionUnknownNetType();
  }
  if (fields.size() < 2 || fields[1] != "IP4") {
    Log(kSdpLogChannel, LOG_ERROR, "SdpConnection: unknown address type");
    throw detail::SdpExceptionUnknownAddrType();
  }
  if (fields.size() < 3) {
    Log(kSdpLogChannel, LOG_ERROR, "SdpConnection: parameter count < 1 on connection list");
    throw detail::SdpExceptionParamNumErr();
  }
  SdpConnection connection;
  if (parts.size() == 1) {
    connection.address_ = std::string(fields[2]);
    return connection;
  }
  SdpMulticast multicast;
  multicast.address = std::string(fields[2]);
  // Read unsigned, so a negative TTL is out of range as well.
  std::uint32_t ttl = detail::sdpAtoi(parts[1]);
  if (ttl <= kMaxTtl) {
    multicast.ttl = static_cast<std::int32_t>(ttl);
  } else {
    Log(kSdpLogChannel, LOG_ERROR, "ttl out of range");
  }
  // The count is read signed with no range check, and any fourth slash part is ignored.
  if (parts.size() > 2) multicast.numberOfAddresses = detail::sdpAtoiSigned(parts[2]);
  connection.multicast_ = std::move(multicast);
  return connection;
}

bool SdpConnection::decode(std::string_view value) {
  try {
    *this = parse(value);
    return true;
  } catch (...) {
    return false;
  }
}

std::string SdpConnection::encode() const {
  std::string out = "IN IP4 ";
  // A unicast connection writes address_. When multicast_ is set, address_ is not written at all.
  if (!multicast_) return out + address_;
  out += multicast_->address;
  // Without a TTL nothing follows the address, so a count stored without a TTL is not written.
  if (!multicast_->ttl) return out;
  out += "/" + std::to_string(*multicast_->ttl);
  // The count has its place only after a TTL; without one it would be read back as the TTL.
  if (multicast_->numberOfAddresses) out += "/" + std::to_string(*multicast_->numberOfAddresses);
  return out;
}

}  // namespace vx
