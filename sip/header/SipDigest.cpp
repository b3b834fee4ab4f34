/*
 * Computes HTTP Digest responses with nettle's MD5 and puts them into SIP credentials headers.
 * computeDigestResponse builds HA1 from user, realm and password, rehashed with nonce and client
 * nonce for md5-sess. It builds HA2 from method and URI, and the final hash over both.
 * setDigestCredentials wraps the response and its inputs into an Authorization or
 * Proxy-Authorization header. answerChallenge gathers those inputs from a challenge header and the
 * request before calling it.
 */
#include "sip/header/SipDigest.hpp"

#include <nettle/md5.h>

#include <initializer_list>

#include "runtime/log/Log.hpp"
#include "sip/data/CryptoRandom.hpp"
#include "sip/header/HeaderText.hpp"
#include "sip/header/SipAuthHeaders.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/SipMsg.hpp"
#include "sip/url/BaseUrl.hpp"

namespace vx {

namespace {

constexpr std::string_view kSessionAlgorithm = "md5-sess";
constexpr std::string_view kIntegrityQop = "auth-int";
// The entity hash of auth-int: the body is not hashed, its place holds zero bytes.
constexpr unsigned char kZeroEntityHash[32] = {};

constexpr std::string_view kDigestScheme = "Digest";
// The qop an answer uses whatever the challenge lists: the body is never hashed.
constexpr std::string_view kAnswerQop = "auth";
constexpr std::string_view kFirstNonceCount = "00000001";
constexpr std::size_t kClientNonceBytes = 16;

using Md5Digest = unsigned char[MD5_DIGEST_SIZE];

// add calls chain on one MD5 context, and hex finishes the hash and returns its digest as
// hexadecimal text.
class Md5 {
 public:
  Md5() { md5_init(&ctx_); }
  Md5& add(std::string_view text) {
    md5_update(&ctx_, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    return *this;
  }
  Md5& add(const unsigned char* bytes, std::size_t n) {
    md5_update(&ctx_, n, bytes);
    return *this;
  }
  void finish(Md5Digest out) { md5_digest(&ctx_, MD5_DIGEST_SIZE, out); }
  Data hex() {
    Md5Digest out;
    finish(out);
    return Data::hexFromBytes(out, MD5_DIGEST_SIZE);
  }

 private:
  md5_ctx ctx_;
};

}  // namespace

Data computeDigestResponse(const SipDigestInputs& in) {
  Md5Digest ha1;
  // HA1 = MD5("user:realm:password"), kept as 16 raw bytes until the algorithm is known.
  Md5().add(in.userName).add(":").add(in.realm).add(":").add(in.password).finish(ha1);
  // Servers write the algorithm as "MD5-sess"; RFC 2617 tokens are case-insensitive.
  if (Data::equalsNoCase(in.algorithm, kSessionAlgorithm)) {
    // The session key hashes the hex text of the first hash (RFC 7616 3.4.2), not its 16 raw
    // bytes: no server checks the raw form, and with it every session login failed.
    Data inner = Data::hexFromBytes(ha1, sizeof ha1);
    Md5Digest session;
    Md5().add(inner.view()).add(":").add(in.nonce).add(":").add(in.cnonce).finish(session);
    std::copy(std::begin(session), std::end(session), std::begin(ha1));
  }
  Data ha1Hex = Data::hexFromBytes(ha1, sizeof ha1);

  Md5 ha2;
  ha2.add(in.method).add(":").add(in.uri);
  // The qop is compared with case.
  if (in.qop == kIntegrityQop) ha2.add(":").add(kZeroEntityHash, sizeof kZeroEntityHash);
  Data ha2Hex = ha2.hex();

  Md5 response;
  response.add(ha1Hex.view()).add(":").add(in.nonce).add(":");
  // With a qop the response hashes "HA1:nonce:nc:cnonce:qop:HA2"; without one it hashes the older
  // "HA1:nonce:HA2".
  if (!in.qop.empty()) response.add(in.nonceCount).add(":").add(in.cnonce).add(":").add(in.qop).add(":");
  Data result = response.add(ha2Hex.view()).hex();
  // The log writes its own line end.
  Log(kSipLogChannel, LOG_INFO, "Response = %s", result.text());
  return result;
}

bool setDigestCredentials(SipMsg& msg, SipHeaderType type, const SipDigestInputs& in) {
  Sptr<SipAuthHeader> header;
  if (type == SIP_AUTHORIZATION_HDR) {
    header = makeSptr<SipAuthorization>();
  } else if (type == SIP_PROXY_AUTHORIZATION_HDR) {
    header = makeSptr<SipProxyAuthorization>();
  } else {
    return false;
  }
  // The header is filled before the message is touched, so any refused parameter returns false
  // with msg unchanged.
  if (!header->setScheme("Digest")) return false;
  Data response = computeDigestResponse(in);
  struct Param {
    std::string_view name;
    std::string_view value;
    bool quoted;
  };
  // The order servers are used to reading; empty values are left out, and so are unquoted ones
  // that are no token (a challenge's algorithm="MD5, realm=x" would add parameters).
  for (const Param& p : std::initializer_list<Param>{{"username", in.userName, true},
                                                     {"realm", in.realm, true},
                                                     {"nonce", in.nonce, true},
                                                     {"response", response.view(), true},
                                                     {"qop", in.qop, false},
                                                     {"uri", in.uri, true},
                                                     {"cnonce", in.cnonce, true},
                                                     {"nc", in.nonceCount, false},
                                                     {"opaque", in.opaque, true},
                                                     {"algorithm", in.algorithm, false}}) {
    // Example: without a qop, the qop, cnonce and nc inputs are all empty and left out.
    if (p.value.empty()) continue;
    if (!p.quoted && !detail::isToken(p.value)) {
      Log(kSipLogChannel, LOG_ERROR, "Digest %.*s left out: its value is no token", static_cast<int>(p.name.size()),
          p.name.data());
      continue;
    }
    if (!header->setParam(p.name, p.value, p.quoted)) return false;
  }
  // Old headers of the type are removed only after every parameter is set, leaving exactly one.
  msg.removeAllHeaders(type);
  msg.appendHeader(type, header);
  return true;
}

bool answerChallenge(SipCommand& request, const SipAuthHeader& challenge, std::string_view user,
                     std::string_view password) {
  if (challenge.isCredentials() || !Data::equalsNoCase(challenge.getScheme().view(), kDigestScheme)) return false;
  SipHeaderType answerType =
      challenge.getType() == SIP_PROXY_AUTHENTICATE_HDR ? SIP_PROXY_AUTHORIZATION_HDR : SIP_AUTHORIZATION_HDR;
  Data realm = challenge.getParam("realm");
  Data nonce = challenge.getParam("nonce");
  Data opaque = challenge.getParam("opaque");
  Data algorithm = challenge.getParam("algorithm");
  // Only the presence of a qop list matters; its listed values are not read.
  bool withQop = !challenge.getParam("qop").empty();
  // Each answer gets a fresh client nonce from 16 random bytes, and its nonce count is always the
  // first one.
  Data cnonce = withQop ? CryptoRandom::hex(kClientNonceBytes) : Data();
  // When a CSeq header is present, its method is used instead of the request-line method.
  Data method = request.count<SipCSeq>() > 0 ? request.get<SipCSeq>()->getMethod() : request.getMethodText();
  Data uri = request.getRequestUri() ? request.getRequestUri()->encode() : Data();

  // The inputs hold views into the local Data values above, which stay alive until
  // setDigestCredentials returns.
  SipDigestInputs in;
  in.userName = user;
  in.password = password;
  in.realm = realm.view();
  in.nonce = nonce.view();
  in.opaque = opaque.view();
  in.algorithm = algorithm.view();
  in.method = method.view();
  in.uri = uri.view();
  if (withQop) {
    in.qop = kAnswerQop;
    in.cnonce = cnonce.view();
    in.nonceCount = kFirstNonceCount;
  }
  return setDigestCredentials(request, answerType, in);
}

}  // namespace vx
