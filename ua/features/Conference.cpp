// Server conferences: a peer that is a focus, and a call moved into a conference by a REFER.
#include "ua/call/CVXSipCallDialog.hpp"

#include "sip/header/SipNameAddr.hpp"
#include "ua/call/CallMessage.hpp"

namespace vx {
namespace {

using namespace call;

}  // namespace

// The peer's Contact tells whether it is a conference focus; the first time it is, the call
// becomes a conference on its line and the host hears of it once.
void CVXSipCallDialog::noteRemoteContact(const SipMsg& msg) {
  if (msg.count<SipContact>() == 0) return;
  Sptr<const SipContact> contact = msg.read<SipContact>(0);
  remoteIsFocus_ = contact->isFocus() && contact->getUrl();
  if (!remoteIsFocus_) return;
  bool first = !onceFocus_;
  onceFocus_ = true;
  focusUri_ = urlText(contact->getUrl());
  if (line_ >= 0) conferenceLine_ = line_;
  if (first && line_ >= 0) notify_.OnConference(line_);
}

// AddToConference: our peer is asked to call the focus (a REFER without Replaces); its NOTIFY 200
// ends our leg and leaves this call CONFERENCED.
bool CVXSipCallDialog::addToConference(CallEvent& event) {
  if (refer_) return invalid();  // a transfer of this call still waits for its answer
  if (!sendRefer(event.text.str(), nullptr)) return false;
  joining_ = event.dialog;
  joinAccepted_ = false;
  return true;
}

// Whether a transfer's success (NOTIFY 200) or the peer's BYE leaves the call CONFERENCED: a call
// moved into a conference still on its line (by BYE only once the peer accepted the REFER), or
// one once connected to a focus whose peer no longer is one.
bool CVXSipCallDialog::joinsConference(bool byBye) const {
  if (remoteIsFocus_) return false;
  if (joining_) {
    CVXSipCallDialog* conference = host_.callDialog(joining_);
    return (!byBye || joinAccepted_) && conference && conference->line() >= 0;
  }
  return onceFocus_;
}

}  // namespace vx
