#pragma once
// Small requests and responses for the DNS mapping and failover tests: just the headers the
// mapping keys on (CSeq and top Via) and enough to be a message.
#include <string>

#include "sip/data/Sptr.hpp"
#include "sip/message/SipMsg.hpp"
#include "sip/message/StatusMsg.hpp"

namespace vx::test {

inline std::string dnsTestHeaders(const std::string& method, int cseq, const std::string& branch,
                                  const std::string& transport) {
  return "Via: SIP/2.0/" + transport + " 192.0.2.10:5060;branch=" + branch +
         "\r\n"
         "Via: SIP/2.0/UDP 192.0.2.99:5060;branch=z9hG4bKsecond\r\n"
         "From: <sip:alice@example.test>;tag=a1\r\n"
         "To: <sip:bob@example.test>\r\n"
         "Call-ID: dns-test@192.0.2.10\r\n"
         "CSeq: " +
         std::to_string(cseq) + " " + method + "\r\n\r\n";
}

inline Sptr<SipMsg> dnsTestRequest(const std::string& method, int cseq, const std::string& branch,
                                   const std::string& transport = "UDP") {
  return SipMsg::decode(Data(method + " sip:bob@example.test SIP/2.0\r\n" + dnsTestHeaders(method, cseq, branch, transport)));
}

// A response to the request of that method, CSeq and branch; `local` marks it as made up here.
inline Sptr<SipMsg> dnsTestResponse(int status, const std::string& method, int cseq, const std::string& branch,
                                    bool local = false) {
  Sptr<SipMsg> response = SipMsg::decode(Data("SIP/2.0 " + std::to_string(status) + " " +
                                              StatusMsg::reasonPhraseFor(status).str() + "\r\n" +
                                              dnsTestHeaders(method, cseq, branch, "UDP")));
  if (response) response->setLocallyGenerated(local);
  return response;
}

}  // namespace vx::test
