// Replaces: the value naming this dialog for an attended transfer, and the call that takes over
// a dialog of ours when a peer's INVITE asks it to.
#include "ua/call/CVXSipCallDialog.hpp"

#include "sip/header/SipCallId.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipReplaces.hpp"
#include "sip/header/SipTokenHeader.hpp"
#include "ua/call/CallDefaults.hpp"
#include "ua/call/CallMessage.hpp"
#include "ua/call/CallRules.hpp"

namespace vx {
namespace {

using namespace call;

}  // namespace

bool CVXSipCallDialog::peerSupportsReplaces() const {
  const SipMsg* peer = incoming_ ? static_cast<const SipMsg*>(invite_.get()) : static_cast<const SipMsg*>(ok_.get());
  if (!peer) return false;
  for (int i = 0; i < peer->count<SipSupported>(); ++i) {
    if (Data::equalsNoCase(peer->read<SipSupported>(i)->getToken().view(), kReplacesOption)) return true;
  }
  return false;
}

Data CVXSipCallDialog::replacesValue() const {
  SipReplaces replaces;
  replaces.setCallId(invite_->read<SipCallId>()->getCallIdData());
  replaces.setToTag(remoteTag());
  replaces.setFromTag(localTag());
  return replaces.encodeValue();
}

bool CVXSipCallDialog::acceptReplaces(CallEvent& event) {
  CVXSipCallDialog* replaced = host_.callDialog(event.dialog);
  auto invite = Sptr<SipCommand>::cast(event.msg);
  if (!replaced || !invite) return false;
  account_ = invite->getAccountIndex() < 2 ? invite->getAccountIndex() : 0;
  invite_ = invite;
  incoming_ = true;
  localCSeq_ = 0;
  std::swap(line_, replaced->line_);
  if (!hasSdp(*invite) || !applySdp(*invite)) {
    std::swap(line_, replaced->line_);
    answerRequest(*invite, 488);
    return false;
  }
  // The replaced call hangs up from the line it no longer has; the new one shows CONNECTED there.
  CallEvent drop;
  drop.id = EvDrop;
  replaced->process(drop);
  started_ = true;
  state_ = kConnected;
  openMedia();
  applySdp(*invite);
  Sptr<const SipFrom> from = invite->read<SipFrom>();
  Sptr<const SipTo> to = invite->read<SipTo>();
  remoteName_ = headerSafe(validUtf8(from->getDisplayName().view()));
  std::string toName = headerSafe(validUtf8(to->getDisplayName().view()));
  if (line_ >= 0) {
    notify_.OnCallerId(line_, remoteName_.c_str(), urlText(from->getUrl()).c_str(), hostOf(from->getUrl()).c_str());
    notify_.OnCalledId(line_, toName.c_str(), urlText(to->getUrl()).c_str(), hostOf(to->getUrl()).c_str());
  }
  auto ok = makeSptr<StatusMsg>(*invite, 200);
  addContact(*ok);
  setSdpBody(*ok, localSdp(&*remoteOffer_));
  lastResponse_ = ok;
  host_.sendCallResponse(account_, ok);
  startMedia();
  return true;
}

}  // namespace vx
