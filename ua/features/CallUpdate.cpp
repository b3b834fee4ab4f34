// Updates of a connected call: our re-INVITE with a new offer and its answer, and the peer's.
#include "ua/call/CVXSipCallDialog.hpp"

#include "sip/header/SipWarning.hpp"
#include "sip/message/AckMsg.hpp"
#include "sip/message/InviteMsg.hpp"
#include "ua/call/CallDefaults.hpp"
#include "ua/call/CallMessage.hpp"

namespace vx {
namespace {

using namespace call;

}  // namespace

bool CVXSipCallDialog::updateCall() {
  // One offer at a time: a second would cross ours (the peer answers it 491).
  if (update_) return invalid();
  Sptr<SipMsg> base = byeBase();
  if (!base) return invalid();
  auto reInvite = makeSptr<InviteMsg>(SipCommand::InDialog{}, *base);
  prepareInDialog(*reInvite);
  addContact(*reInvite);
  addFeatureHeaders(*reInvite);
  Data sdp = localSdp(nullptr, true);
  if (sdp.empty()) return invalid();
  setSdpBody(*reInvite, sdp);
  update_ = reInvite;
  updateAuthTried_ = false;
  host_.sendCallRequest(account_, reInvite);
  return true;
}

bool CVXSipCallDialog::updateStatus(StatusMsg& response) {
  int code = response.getStatusCode();
  if (code < 200) return true;
  if (code < 300) noteRemoteContact(response);
  auto ack = makeSptr<AckMsg>(*update_, response);
  host_.sendCallRequest(account_, ack);
  if (resendAnswered(update_, response, updateAuthTried_)) return true;
  update_ = nullptr;
  if (code < 300 && hasSdp(response) && applySdp(response)) applyDirection();
  if (line_ >= 0) notify_.OnUpdateCall(line_);
  return true;
}

void CVXSipCallDialog::receiveReInvite(SipCommand& request) {
  if (update_) {
    // Our own offer waits for its answer: the peer tries again later.
    answerRequest(request, 491);
    return;
  }
  noteRemoteContact(request);
  if (!hasSdp(request)) {
    auto ok = makeSptr<StatusMsg>(request, 200);
    addContact(*ok);
    setSdpBody(*ok, localSdp(nullptr));
    host_.sendCallResponse(account_, ok);
    return;
  }
  if (!applySdp(request, true)) {
    auto refused = makeSptr<StatusMsg>(request, 488);
    refused->add(makeSptr<SipWarning>(kWarningMiscellaneous, ipOf(settings_.accounts[account_].publicAddress),
                                      Data(plainRefused_ ? kReasonEncryptionRequired : kReasonBadSdp)));
    host_.sendCallResponse(account_, refused);
    return;
  }
  auto ok = makeSptr<StatusMsg>(request, 200);
  addContact(*ok);
  setSdpBody(*ok, localSdp(&*remoteOffer_));
  host_.sendCallResponse(account_, ok);
  applyDirection();
}

}  // namespace vx
