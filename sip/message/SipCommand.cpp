/*
 * Maps each request method to its request class, and reads and writes the request line. makeEmpty
 * scans a table of method and factory pairs for the empty form that received text is decoded into;
 * an unlisted method falls back to UnknownExtensionMsg. decodeStartLine splits "METHOD URI
 * PROTOCOL/VERSION" at spaces or tabs and then at the slash. encodeStartLine writes those parts
 * back in the same order.
 */
#include "sip/message/SipCommand.hpp"

#include "runtime/log/Log.hpp"
#include "sip/message/AckMsg.hpp"
#include "sip/message/ByeMsg.hpp"
#include "sip/message/CancelMsg.hpp"
#include "sip/message/InfoMsg.hpp"
#include "sip/message/InviteMsg.hpp"
#include "sip/message/MessageMsg.hpp"
#include "sip/message/NotifyMsg.hpp"
#include "sip/message/OptionsMsg.hpp"
#include "sip/message/PingMsg.hpp"
#include "sip/message/ReferMsg.hpp"
#include "sip/message/RegisterMsg.hpp"
#include "sip/message/SubscribeMsg.hpp"
#include "sip/message/UnknownExtensionMsg.hpp"

namespace vx {
namespace {

// The same cut the decoder used to recognise the request line, so both read it alike.
constexpr std::string_view kTokenDelimiters = " \t";
constexpr const char* kUnknownMethodText = "UNKNOWN";

template <typename M>
Sptr<SipCommand> makeEmptyOf() {
  return makeSptr<M>(SipCommand::Empty{});
}

struct RequestClass {
  SipMethodType method;
  Sptr<SipCommand> (*make)();
};

constexpr RequestClass kRequestClasses[] = {
    {SIP_INVITE, makeEmptyOf<InviteMsg>},   {SIP_ACK, makeEmptyOf<AckMsg>},
    {SIP_OPTIONS, makeEmptyOf<OptionsMsg>}, {SIP_PING, makeEmptyOf<PingMsg>},
    {SIP_BYE, makeEmptyOf<ByeMsg>},         {SIP_CANCEL, makeEmptyOf<CancelMsg>},
    {SIP_REGISTER, makeEmptyOf<RegisterMsg>}, {SIP_INFO, makeEmptyOf<InfoMsg>},
    {SIP_REFER, makeEmptyOf<ReferMsg>},     {SIP_SUBSCRIBE, makeEmptyOf<SubscribeMsg>},
    {SIP_NOTIFY, makeEmptyOf<NotifyMsg>},   {SIP_MESSAGE, makeEmptyOf<MessageMsg>},
};

}  // namespace

SipCommand::SipCommand(SipMethodType type)
    : type_(type),
      methodText_(type == SIP_UNKNOWN || type == SIP_STATUS ? Data(kUnknownMethodText) : methodToText(type)) {}

Sptr<SipCommand> SipCommand::makeEmpty(SipMethodType type) {
  for (const RequestClass& entry : kRequestClasses) {
    if (entry.method == type) return entry.make();
  }
  return makeEmptyOf<UnknownExtensionMsg>();
}

SipCommand::SipCommand(const SipCommand& other)
    : SipMsg(other),
      type_(other.type_),
      requestUri_(other.requestUri_ ? other.requestUri_->duplicate() : nullptr),
      methodText_(other.methodText_),
      version_(other.version_),
      protocol_(other.protocol_) {}

void SipCommand::decodeStartLine(std::string_view line) {
  std::string_view rest = line;
  char matched = 0;
  std::string_view method = cut::splitAtFirstOf(rest, kTokenDelimiters, matched);
  std::string_view uri;
  if (matched) uri = cut::splitAtFirstOf(rest, kTokenDelimiters, matched);
  // Both the method and the URI must end at a space or tab; a line with fewer than two separators
  // is logged and leaves the message unchanged.
  if (!matched) {
    Log(kSipLogChannel, LOG_ERROR, "Failed to Decode in scanSipRequestline() of Requestline :( ");
    return;
  }
  methodText_.assign(method);
  requestUri_ = BaseUrl::decode(uri);
  // For example, "INVITE sip:a@b SIP/2.0" leaves the rest as "SIP/2.0", which splits at the slash
  // into protocol SIP and version 2.0.
  std::string_view protocol = cut::splitAtFirstOf(rest, "/", matched);
  if (matched) {
    protocol_.assign(protocol);
    version_.assign(rest);
  } else {
    // With no slash, the whole rest becomes the protocol and the version is cleared.
    protocol_.assign(rest);
    version_.clear();
  }
}

Data SipCommand::encodeStartLine() const {
  // Without a request URI the start line is a bare CRLF.
  if (!requestUri_) return Data("\r\n");
  Data uri = requestUri_->encode();
  Data line;
  // The extra five bytes are the two spaces, the slash and the CRLF.
  line.reserve(methodText_.length() + uri.length() + protocol_.length() + version_.length() + 5);
  line.append(methodText_.view()).append(" ").append(uri.view()).append(" ");
  line.append(protocol_.view()).append("/").append(version_.view()).append("\r\n");
  return line;
}

}  // namespace vx
