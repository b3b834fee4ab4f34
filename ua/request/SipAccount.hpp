#pragma once
// SipAccount: one account as everything below the user agent sees it, made once at
// initialization from the host's configuration: who it is, how it answers challenges, where
// this side is reached for it and how its signalling travels. Registration, subscriptions and
// calls each take a copy.
#include <cstdint>
#include <string>

#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/url/SipTransport.hpp"
#include "sip/url/SipUrl.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

struct SipAccount {
  std::uint16_t index = 0;
  bool exists = false;
  Sptr<SipUrl> url;          // the address of record
  std::string displayName;   // empty: the URL's default
  std::string user;          // credentials for 401 and 407 challenges
  std::string password;
  HostAddress local;          // the address the account's transceiver bound
  HostAddress publicAddress;  // where peers reach it: Via and Contact
  SipTransport transport = SipTransport::kUdp;
  bool useRPort = true;
  std::string userAgent;  // the User-Agent header; empty for none

  // The public host as Via and Contact name it.
  Data publicHost() const {
    HostAddress copy = publicAddress;  // naming it may resolve it
    return copy.getIpName();
  }
};

}  // namespace vx
