// The requests and answers a feature sends within the call: the dialog's tags and our URL, the
// feature headers, our CSeq and Via, and one answer to a challenge.
#include "ua/call/CVXSipCallDialog.hpp"

#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/header/SipTokenHeader.hpp"
#include "ua/agent/UserAgentDefaults.hpp"
#include "ua/call/CallMessage.hpp"
#include "ua/call/CallRules.hpp"
#include "ua/request/RequestBuilder.hpp"

namespace vx {
namespace {

using namespace call;

}  // namespace

std::optional<std::string> CVXSipCallDialog::targetUrl(const std::string& text) {
  const SipAccount& first = settings_.accounts[0];
  std::optional<DialTarget> target = dialTarget(headerSafe(text), first.url ? first.url->getHost().view()
                                                                             : std::string_view(),
                                                settings_.accounts[1].exists);
  if (!target) return std::nullopt;
  try {
    SipUrl url{Data(target->url)};
  } catch (const SipUrlParserException&) {
    return std::nullopt;
  }
  return target->url;
}

Data CVXSipCallDialog::localTag() const {
  if (!invite_) return Data();
  if (!incoming_) return invite_->read<SipFrom>()->getTag();
  return lastResponse_ ? lastResponse_->read<SipTo>()->getTag() : Data();
}

Data CVXSipCallDialog::remoteTag() const {
  if (!invite_) return Data();
  if (incoming_) return invite_->read<SipFrom>()->getTag();
  return ok_ ? ok_->read<SipTo>()->getTag() : invite_->read<SipTo>()->getTag();
}

Data CVXSipCallDialog::ourUrlText() const {
  if (!invite_) return Data();
  const Sptr<BaseUrl>& url = incoming_ ? invite_->read<SipTo>()->getUrl() : invite_->read<SipFrom>()->getUrl();
  return url ? url->encode() : Data();
}

// Headers of every request and answer about a transfer: Allow, Supported and User-Agent.
void CVXSipCallDialog::addFeatureHeaders(SipMsg& msg) {
  for (const char* method : useragent::kAllowedMethods) msg.add(makeSptr<SipAllow>(std::string_view(method)));
  msg.add(makeSptr<SipSupported>(std::string_view(useragent::kSupportedOption)));
  if (msg.getType() != SIP_STATUS) request::addUserAgent(msg, settings_.accounts[account_]);
}

// A request of this call: our next CSeq, our Via and the account it goes out on.
void CVXSipCallDialog::prepareInDialog(SipCommand& request) {
  request.get<SipCSeq>()->setCSeq(Data(nextCSeq()));
  request::setLocalVia(request, settings_.accounts[account_]);
  request.setAccountIndex(static_cast<std::uint16_t>(account_));
}

// Sends an in-dialog request of ours again with the answer to the challenge of `response`, once
// per request (`tried`); true when it went.
bool CVXSipCallDialog::resendAnswered(Sptr<SipCommand>& request, StatusMsg& response, bool& tried) {
  if (tried || !request::challengeOf(response)) return false;
  auto again = Sptr<SipCommand>::cast(request->duplicate());
  prepareInDialog(*again);
  if (!request::answerChallenge(*again, response, settings_.accounts[account_])) return false;
  tried = true;
  request = again;
  host_.sendCallRequest(account_, again);
  return true;
}

}  // namespace vx
