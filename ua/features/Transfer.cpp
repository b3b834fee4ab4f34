// Transfers: our REFER (blind or with the consultation call's Replaces), the peer's REFER and the
// call placed for it, and the NOTIFYs that report its outcome.
#include "ua/call/CVXSipCallDialog.hpp"

#include "runtime/log/Log.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipContentType.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipSubscriptionState.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/message/NotifyMsg.hpp"
#include "sip/message/ReferMsg.hpp"
#include "ua/call/CallDefaults.hpp"
#include "ua/call/CallMessage.hpp"
#include "ua/call/CallRules.hpp"
#include "ua/request/RequestBuilder.hpp"

namespace vx {
namespace {

using namespace call;

// The status code of a "SIP/2.0 200 OK" fragment; 0 when the text is no status line.
int fragmentStatus(std::string_view text) {
  constexpr std::string_view kVersion = "SIP/2.0 ";
  if (text.substr(0, kVersion.size()) != kVersion) return 0;
  text.remove_prefix(kVersion.size());
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return 0;
    code = code * 10 + (text[i] - '0');
  }
  return code;
}

}  // namespace

std::string CVXSipCallDialog::remoteTarget() const {
  if (!invite_) return {};
  if (incoming_) return invite_->count<SipContact>() > 0 ? urlText(invite_->read<SipContact>(0)->getUrl()) : std::string();
  return urlText(invite_->getRequestUri());
}

void CVXSipCallDialog::forget(std::uint64_t ended) {
  if (referredCall_ == ended) referredCall_ = 0;
  if (joining_ == ended) joining_ = 0;
  if (conference_ == ended && state_ == kConferenced) {
    // The conference call is over here: its members' lines have nothing left to show.
    CallEvent leave;
    leave.id = EvRemoveFromConference;
    process(leave);
  }
  if (referrer_ != ended) return;
  referrer_ = 0;
  // The call that asked for this one is gone without handing over its line: nobody could end it.
  if (line_ < 0 && kStates[state_].running) {
    CallEvent drop;
    drop.id = EvDrop;
    process(drop);
  }
}

bool CVXSipCallDialog::sendRefer(const std::string& target, const CVXSipCallDialog* consultation) {
  Sptr<SipMsg> base = byeBase();
  if (!base) return invalid();
  auto refer = makeSptr<ReferMsg>(SipCommand::InDialog{}, *base);
  prepareInDialog(*refer);
  addContact(*refer);
  auto by = makeSptr<SipReferredBy>();
  try {
    by->setUrl(makeSptr<SipUrl>(ourUrlText()));
  } catch (const SipUrlParserException&) {
  }
  refer->add(by);
  addFeatureHeaders(*refer);
  auto to = makeSptr<SipReferTo>();
  try {
    to->setUrl(makeSptr<SipUrl>(Data(target)));
  } catch (const SipUrlParserException&) {
    return failNumber();
  }
  if (consultation && settings_.useReplaces) to->setReplaces(consultation->replacesValue());
  refer->add(to);
  refer_ = refer;
  referAuthTried_ = false;
  host_.sendCallRequest(account_, refer);
  return true;
}

bool CVXSipCallDialog::blindTransfer(const std::string& text) {
  std::optional<std::string> target = targetUrl(text);
  if (!target) return failNumber();
  setState(kTransfering);
  return sendRefer(*target, nullptr);
}

bool CVXSipCallDialog::transferTo(CallEvent& event) {
  CVXSipCallDialog* consultation = host_.callDialog(event.dialog);
  std::string target = event.text.str();
  if (!consultation || target.empty()) return invalid();
  if (settings_.useReplaces && !consultation->peerSupportsReplaces()) {
    // The consultation party would refuse a Replaces: it is called afresh once our call to it ends.
    Log(kLogChannel, LOG_INFO, "Call(%li) transfers blind: the consultation party does not support replaces",
        static_cast<long>(line_));
    CallEvent drop;
    drop.id = EvDrop;
    consultation->process(drop);
    setState(kTransfering);
    return sendRefer(target, nullptr);
  }
  return sendRefer(target, consultation);
}

// The final answer to our REFER; false while a challenge is being answered (the REFER goes again).
bool CVXSipCallDialog::referStatus(StatusMsg& response) {
  int code = response.getStatusCode();
  if (!refer_ || code < 200) return false;
  if (response.read<SipCSeq>()->getCSeq() != refer_->read<SipCSeq>()->getCSeq()) return false;
  if (resendAnswered(refer_, response, referAuthTried_)) return false;
  refer_ = nullptr;
  return true;
}

void CVXSipCallDialog::receivedNotify(SipCommand& notify) {
  answerRequest(notify, 200);
  Sptr<const SipContentType> type = notify.count<SipContentType>() ? notify.read<SipContentType>() : nullptr;
  bool fragment = type && Data::equalsNoCase(type->getType().view(), kSipFragType) &&
                  Data::equalsNoCase(type->getSubType().view(), kSipFragSubtype);
  if (!fragment || fragmentStatus(notify.getBody().view()) != 200) return;
  // The transfer succeeded: our part of the call is over; a call moved into a conference stays
  // on its line as a member of it.
  setState(joinsConference(false) ? kConferenced : kDropping);
  sendBye();
}

bool CVXSipCallDialog::receiveRefer(const Sptr<SipCommand>& request) {
  SipCommand& refer = *request;
  Sptr<const SipReferTo> to = refer.count<SipReferTo>() > 0 ? refer.read<SipReferTo>() : nullptr;
  if (!to || !to->getUrl()) {
    answerRequest(refer, 400);
    return false;
  }
  // One transfer at a time: another REFER while our call for the first still runs would leave
  // that call without its link, and a peer could make us place calls without end.
  if (referredCall_ && host_.callDialog(referredCall_)) {
    answerRequest(refer, 491);
    return false;
  }
  CVXSipCallDialog* call = host_.newReferCall();
  CallEvent place;
  place.id = EvRefer;
  place.dialog = id_;
  place.msg = request;
  if (!call || !call->process(place)) {
    answerRequest(refer, 503);
    return false;
  }
  referredCall_ = call->id();
  referReceived_ = request;
  auto accepted = makeSptr<StatusMsg>(refer, 202);
  addContact(*accepted);
  addFeatureHeaders(*accepted);
  host_.sendCallResponse(refer.getAccountIndex(), accepted);
  reportReferOutcome(100, "Trying");
  return true;
}

void CVXSipCallDialog::reportReferOutcome(int code, const std::string& reason) {
  if (!referReceived_ || state_ != kConnected) return;
  auto notify = makeSptr<NotifyMsg>(*referReceived_, SipSubsNotifyEvent(Data(kReferEvent)));
  prepareInDialog(*notify);
  addContact(*notify);
  auto subscription = makeSptr<SipSubscriptionState>();
  subscription->setState(Data(code < 200 ? "active" : "terminated"));
  if (code >= 200) subscription->setParam("reason", "noresource");
  notify->add(subscription);
  request::addUserAgent(*notify, settings_.accounts[account_]);
  notify->removeAll<SipContentType>();
  notify->add(makeSptr<SipContentType>(Data(kSipFragType), Data(kSipFragSubtype)));
  notify->setBody(Data("SIP/2.0 " + std::to_string(code) + " " + headerSafe(reason) + "\r\n"));
  host_.sendCallRequest(account_, notify);
}

bool CVXSipCallDialog::placeReferCall(CallEvent& event) {
  auto refer = Sptr<SipCommand>::cast(event.msg);
  if (!refer || refer->count<SipReferTo>() == 0) return false;
  Sptr<const SipReferTo> to = refer->read<SipReferTo>();
  auto sip = Sptr<SipUrl>::cast(to->getUrl());
  if (!sip) return false;
  Data replaces = to->getReplaces();
  SipUrl target(*sip);
  target.setHeaders(Data());  // the embedded headers travel as headers of the INVITE
  referrer_ = event.dialog;
  mediaType_ = MEDIATYPE_AUDIO;
  replacing_ = replaces;
  if (!placeCall(target.encode().str())) {
    referrer_ = 0;
    return false;
  }
  return true;
}

// A call placed for a REFER failed: the transferor learns the code; there is no line to show it on.
bool CVXSipCallDialog::referCallEnded(int code, const std::string& reason) {
  if (CVXSipCallDialog* referrer = host_.callDialog(referrer_)) referrer->reportReferOutcome(code, reason);
  referrer_ = 0;
  if (line_ < 0) {
    setState(kIdle);
    return true;
  }
  setState(kDisconnected);
  return true;
}

}  // namespace vx
