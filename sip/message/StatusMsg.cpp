/*
 * Builds responses from requests and reads and writes the status line. The constructor sets the
 * code and phrase and tags the request's To when needed. It then copies the chains every response
 * carries and those kCopiedFor names for the request's method and code, and sets Content-Length to
 * zero. Phrases come from kReasons, falling back to the code's hundred. expectsReply takes the
 * method from the first CSeq, received or encoded, to pick out final INVITE responses.
 */
#include "sip/message/StatusMsg.hpp"

#include "runtime/log/Log.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "sip/message/SipRequestRules.hpp"
#include "sip/url/BaseUrl.hpp"

namespace vx {
namespace {

// Status line tokens are split at a space or a tab.
constexpr std::string_view kTokenDelimiters = " \t";
constexpr int kLowestCode = 100;
constexpr int kHighestCode = 699;

struct Reason {
  int code;
  const char* phrase;
};

constexpr Reason kReasons[] = {
    {100, "Trying"},
    {180, "Ringing"},
    {181, "Call Is Being Forwarded"},
    {182, "Queued"},
    {183, "Session Progress"},
    {200, "OK"},
    {202, "Accepted"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {305, "Use Proxy"},
    {380, "Alternative Service"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Unsupported URI Scheme"},
    {420, "Bad Extension"},
    {421, "Extension Required"},
    {423, "Interval Too Brief"},
    {480, "Temporarily Unavailable"},
    {481, "Call/Transaction Does Not Exist"},
    {482, "Loop Detected"},
    {483, "Too Many Hops"},
    {484, "Address Incomplete"},
    {485, "Ambiguous"},
    {486, "Busy Here"},
    {487, "Request Terminated"},
    {488, "Not Acceptable Here"},
    {491, "Request Pending"},
    {493, "Undecipherable"},
    {500, "Server Internal Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Server Timed-out"},
    {505, "Version Not Supported"},
    {513, "Message Too Large"},
    {600, "Busy Everywhere"},
    {603, "Decline"},
    {604, "Does Not Exist Anywhere"},
    {606, "Not Acceptable"},
};

// Linear search; returns nullptr for a code not in kReasons.
const char* phraseOf(int code) {
  for (const Reason& reason : kReasons) {
    if (reason.code == code) return reason.phrase;
  }
  return nullptr;
}

// The lowest code that makes a dialog's responses need the same To tag.
constexpr int kFirstTaggedCode = 101;

// Every response carries these chains of its request, whole and in order.
constexpr SipHeaderType kAlwaysCopied[] = {SIP_VIA_HDR, SIP_FROM_HDR, SIP_TO_HDR, SIP_CALL_ID_HDR, SIP_CSEQ_HDR};

// Chains a response copies only for some methods and codes.
struct CopiedFor {
  SipMethodType method;
  // The code range is inclusive, and a rule applies only to its method.
  int lowestCode;
  int highestCode;
  SipHeaderType header;
};

constexpr CopiedFor kCopiedFor[] = {
    // The caller learns the route set of the dialog from these.
    {SIP_INVITE, 101, 200, SIP_RECORD_ROUTE_HDR},
    // A redirection tells where the call was diverted from.
    {SIP_INVITE, 302, 302, SIP_DIVERSION_HDR},
    {SIP_SUBSCRIBE, 200, 200, SIP_EVENT_HDR},
};

// The method named by a CSeq value: its last token.
std::string_view cseqMethod(std::string_view cseq) {
  // Trailing whitespace and line ends are dropped first, and an all-blank value gives empty.
  // Example: "12 INVITE" with a trailing line end gives "INVITE".
  std::size_t end = cseq.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos) return {};
  cseq = cseq.substr(0, end + 1);
  std::size_t space = cseq.find_last_of(" \t");
  return space == std::string_view::npos ? cseq : cseq.substr(space + 1);
}

}  // namespace

StatusMsg::StatusMsg(SipCommand& request, int statusCode) {
  setStatusCode(statusCode);
  // Tagging happens on the request's own To before the To chain is copied, so this response
  // carries the tag as well.
  if (statusCode >= kFirstTaggedCode && request.count<SipTo>() > 0) {
    Sptr<SipTo> to = request.get<SipTo>();
    if (to->getTag().empty()) to->setTag(makeSipTag());
  }
  for (SipHeaderType type : kAlwaysCopied) copyHeaders(type, request);
  for (const CopiedFor& rule : kCopiedFor) {
    // Example: an INVITE answered with 180 copies Record-Route, and one answered with 302 copies
    // Diversion; a SUBSCRIBE answered with 200 copies Event.
    if (request.getType() == rule.method && statusCode >= rule.lowestCode && statusCode <= rule.highestCode) {
      copyHeaders(rule.header, request);
    }
  }
  detail::setNoContent(*this);
  setAccountIndex(request.getAccountIndex());
}

Data StatusMsg::reasonPhraseFor(int code) {
  if (code < kLowestCode || code > kHighestCode) return Data();
  const char* phrase = phraseOf(code);
  // A code missing from the table uses its hundred: 499 gives 400's "Bad Request", and 199 gives
  // "Trying".
  if (!phrase) phrase = phraseOf(code / 100 * 100);
  return Data(phrase);
}

void StatusMsg::setStatusCode(int code) {
  statusCode_ = code;
  reasonPhrase_ = reasonPhraseFor(code);
  if (reasonPhrase_.empty()) Log(kSipLogChannel, LOG_INFO, "Status Code is not recognizable");
}

bool StatusMsg::expectsReply() const {
  SipRawHeaderContainer::Chain chain = getRawHeaders(SIP_CSEQ_HDR);
  // Provisional responses and responses without a CSeq never expect a reply.
  if (chain.empty() || statusCode_ < 200) return false;
  const SipRawHeader& cseq = chain.front();
  // A header the caller set has no received value, so its parsed header is encoded to find the
  // method.
  Data parsed = cseq.value.empty() && cseq.header ? cseq.header->encode() : Data();
  // The method is compared ignoring case.
  return Data::equalsNoCase(cseqMethod(cseq.value.empty() ? parsed.view() : cseq.value), "INVITE");
}

void StatusMsg::decodeStartLine(std::string_view line) {
  std::string_view rest = line;
  char matched = 0;
  // The first token is protocol/version, the next the code, and what is left in rest is the reason
  // phrase.
  std::string_view protocolVersion = cut::splitAtFirstOf(rest, kTokenDelimiters, matched);
  if (!matched) {
    Log(kSipLogChannel, LOG_ERROR, "Failed to scanSipStatusLine in StatusLine :( ");
    return;
  }
  std::string_view protocol = cut::splitAtFirstOf(protocolVersion, "/", matched);
  // Without a slash, protocol and version keep their earlier values.
  if (matched) {
    protocol_.assign(protocol);
    version_.assign(protocolVersion);
  }
  std::string_view code = cut::splitAtFirstOf(rest, kTokenDelimiters, matched);
  if (!matched) {
    Log(kSipLogChannel, LOG_ERROR, "Failed to scanSipStatusLine in  StatusLine :( ");
    return;
  }
  statusCode_ = Data(code).toInt();
  // The phrase is the rest of the line as it stands, spaces included.
  reasonPhrase_.assign(rest);
}

Data StatusMsg::encodeStartLine() const {
  Data line;
  line.append(protocol_.view()).append("/").append(version_.view()).append(" ");
  // With the defaults and code 200, this writes "SIP/2.0 200 OK" and a line end.
  line.append(Data(statusCode_).view()).append(" ").append(reasonPhrase_.view()).append("\r\n");
  return line;
}

}  // namespace vx
