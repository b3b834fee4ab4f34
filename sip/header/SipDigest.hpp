#pragma once
// HTTP Digest answers (RFC 2617 with the RFC 2069 form when there is no qop): the response
// computation and the credentials header a request carries it in.
#include <string_view>

#include "sip/data/Data.hpp"
#include "sip/message/SipHeaderType.hpp"

namespace vx {

class SipAuthHeader;
class SipCommand;
class SipMsg;

// Every input of one answer. Texts of any length are hashed whole.
struct SipDigestInputs {
  std::string_view userName;
  std::string_view realm;
  std::string_view password;
  std::string_view nonce;
  std::string_view cnonce;
  std::string_view nonceCount;
  std::string_view qop;
  std::string_view method;
  std::string_view uri;
  std::string_view algorithm;
  std::string_view opaque;
};

// The response as 32 lowercase hexadecimal digits.
Data computeDigestResponse(const SipDigestInputs& inputs);

// Replaces every header of `type` (SIP_AUTHORIZATION_HDR or SIP_PROXY_AUTHORIZATION_HDR) in
// `msg` with one Digest credentials header answering with `inputs`. False for another type.
bool setDigestCredentials(SipMsg& msg, SipHeaderType type, const SipDigestInputs& inputs);

// Answers a challenge of a 401 (WWW-Authenticate) or 407 (Proxy-Authenticate) to `request`:
// gives it Authorization or Proxy-Authorization credentials for the challenge's realm, nonce,
// opaque and algorithm, with qop "auth" and a new client nonce when the challenge offers any
// qop. False, and the request unchanged, for a scheme other than Digest or a header that is
// no challenge.
bool answerChallenge(SipCommand& request, const SipAuthHeader& challenge, std::string_view user,
                     std::string_view password);

}  // namespace vx
