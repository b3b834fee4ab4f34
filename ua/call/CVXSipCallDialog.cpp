/*
 * Runs one call's SIP dialog as a table-driven state machine. process() calls the current state's
 * handler from kStates, and any event that handler returns nullopt for falls to unlisted().
 * setState() runs the old state's exit action, reports the new state on the call's line, then runs
 * the new state's entry action; tones, media and time-outs start and stop there. Handlers send
 * requests and responses through host_ and drive the stream and its RTP session through openMedia,
 * applySdp, startMedia, stopMedia and releaseMedia. Time-outs armed with startTimer_ under id_
 * come back through onTimer, stream events through onStreamReport, and claims() tells the host
 * which received messages belong to this dialog.
 */
#include "ua/call/CVXSipCallDialog.hpp"

#include <functional>
#include <random>

#include "engineapi/LocaleText.hpp"
#include "media/stream/CVXStm.hpp"
#include "media/stream/CVXStmRtp.hpp"
#include "media/stream/StmRules.hpp"
#include "runtime/log/Log.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipContentType.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipReplaces.hpp"
#include "sip/header/SipTextHeader.hpp"
#include "sip/header/SipWarning.hpp"
#include "sip/message/AckMsg.hpp"
#include "sip/message/ByeMsg.hpp"
#include "sip/message/CancelMsg.hpp"
#include "sip/message/InfoMsg.hpp"
#include "sip/message/InviteMsg.hpp"
#include "sip/message/OptionsMsg.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "ua/call/CallDefaults.hpp"
#include "ua/call/CallMessage.hpp"
#include "ua/call/CallRules.hpp"
#include "ua/request/RequestBuilder.hpp"

namespace vx {
namespace {

using namespace call;

// User commands, as opposed to received messages: unlisted() refuses these with an invalid-state
// error instead of answering SIP. Events left out here, such as EvRefer or EvTransferTo, take the
// message path there, which returns false when the event carries no request.
bool isCommand(CallEventId id) {
  switch (id) {
    case EvCall: case EvDial: case EvAnswer: case EvDrop: case EvConference: case EvRing: case EvTransfer:
    case EvInfo: case EvUpdateCall: case EvFastUpdate: case EvForward: case EvBlindTransfer: case EvSetMediaMode:
    case EvPark: case EvPickup: case EvDirectedPickup: case EvGroupPickup: case EvAddToConference:
    case EvRemoveFromConference:
      return true;
    default:
      return false;
  }
}

// One generator per thread, seeded once; the range 1 to 0x7FFFFFFF keeps the SDP session id
// non-zero and within a signed 32-bit value.
std::uint32_t randomSessionId() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::uint32_t>(1, 0x7FFFFFFF)(generator);
}

// True for the directions in which media goes out; applyDirection checks both ours and the peer's
// with it.
bool sends(tMediaMode mode) { return mode == MEDIAMODE_SENDRCVE || mode == MEDIAMODE_SENDONLY; }

}  // namespace

using Dialog = CVXSipCallDialog;

// Indexed by StateId, so the entries must stay in the enum's order. The flags steer code outside
// the handlers: onTimer reads collectsDigits, waitsForFinal, awaitsAnswer, keepsAlive and
// sendsDigits, dropForShutdown reads running, and unlisted() answers requests with
// unlistedRequestCode. DROPPING, TRANSFERING and CANCELLING report CALLSTATE_IDLE, so the host
// sees the line free while the dialog still waits for its last answer.
const Dialog::State Dialog::kStates[kStateCount] = {
    {.name = "IDLE", .reported = CALLSTATE_IDLE, .handler = &Dialog::onIdle, .entry = &Dialog::enterIdle,
     .exit = &Dialog::leaveIdle, .unlistedRequestCode = 481},
    {.name = "DIALTONE", .reported = CALLSTATE_DIALTONE, .handler = &Dialog::onDialTone,
     .entry = &Dialog::enterDialTone, .exit = &Dialog::leaveDialTone, .collectsDigits = true, .running = true},
    {.name = "DIALING", .reported = CALLSTATE_DIALING, .handler = &Dialog::onDialing, .exit = &Dialog::leaveDialing,
     .collectsDigits = true, .running = true},
    {.name = "PROCEEDING", .reported = CALLSTATE_PROCEEDING, .handler = &Dialog::onProceeding, .sendsDigits = true,
     .awaitsAnswer = true, .running = true},
    {.name = "RINGBACK", .reported = CALLSTATE_RINGBACK, .handler = &Dialog::onRingback,
     .entry = &Dialog::enterRingback, .exit = &Dialog::leaveRingback, .sendsDigits = true, .awaitsAnswer = true,
     .running = true},
    {.name = "OFFERING", .reported = CALLSTATE_OFFERING, .handler = &Dialog::onOffering,
     .entry = &Dialog::enterOffering, .exit = &Dialog::leaveOffering, .running = true},
    {.name = "CONNECTED", .reported = CALLSTATE_CONNECTED, .handler = &Dialog::onConnected,
     .exit = &Dialog::leaveConnected, .sendsDigits = true, .keepsAlive = true, .running = true},
    {.name = "DISCONNECTED", .reported = CALLSTATE_DISCONNECTED, .handler = &Dialog::onDisconnected,
     .entry = &Dialog::enterDisconnected, .exit = &Dialog::leaveDisconnected, .unlistedRequestCode = 481,
     .running = true},
    // A CONFERENCED call has ended its own leg: nothing more happens in that dialog.
    {.name = "CONFERENCED", .reported = CALLSTATE_CONFERENCED, .handler = &Dialog::onConferenced,
     .entry = &Dialog::enterConferenced, .exit = &Dialog::leaveConferenced, .unlistedRequestCode = 481,
     .sendsDigits = true, .running = true},
    {.name = "DROPPING", .reported = CALLSTATE_IDLE, .handler = &Dialog::onDropping, .entry = &Dialog::enterDropping,
     .unlistedRequestCode = 481, .waitsForFinal = true},
    {.name = "TRANSFERING", .reported = CALLSTATE_IDLE, .handler = &Dialog::onTransfering,
     .entry = &Dialog::enterDropping, .unlistedRequestCode = 481, .waitsForFinal = true},
    {.name = "CANCELLING", .reported = CALLSTATE_IDLE, .handler = &Dialog::onCancelling,
     .entry = &Dialog::enterCancelling, .unlistedRequestCode = 481, .waitsForFinal = true},
};

CVXSipCallDialog::CVXSipCallDialog(CallDialogHost& host, CallSettings settings, int line, std::uint64_t id,
                                   TimeOuts timeOuts, TimerStarter timers, StreamCallback streamReports)
    : host_(host),
      notify_(host.callNotify()),
      settings_(std::move(settings)),
      id_(id),
      startTimer_(timers),
      streamReports_(streamReports),
      line_(line),
      timeOuts_(std::move(timeOuts)) {
  // Empty time-out slots get their own object, so timeOut() can be used for every timer without a
  // null check.
  for (auto& timeOut : timeOuts_) {
    if (!timeOut) timeOut = std::make_unique<VXTimeOut>();
  }
  // The digit map is parsed once here; dial() matches the dialled text against it for each digit.
  digitMap_.parse(settings_.digitMap);
}

CVXSipCallDialog::~CVXSipCallDialog() {
  // Cancels each time-out still armed for this dialog before its stream is closed.
  for (auto& timeOut : timeOuts_) {
    if (timeOut) timeOut->Cancel();
  }
  releaseMedia();
}

CVXSipCallDialog::TimeOuts CVXSipCallDialog::takeTimeOuts() {
  // The handed-over time-outs are cancelled first and fresh ones take their place, so every slot
  // still holds an object, as timeOut() expects.
  for (auto& timeOut : timeOuts_) timeOut->Cancel();
  TimeOuts taken = std::move(timeOuts_);
  for (auto& timeOut : timeOuts_) timeOut = std::make_unique<VXTimeOut>();
  return taken;
}

tCallStates CVXSipCallDialog::callState() const { return kStates[state_].reported; }
const char* CVXSipCallDialog::stateName() const { return kStates[state_].name; }

// --- The machine ---

bool CVXSipCallDialog::process(CallEvent& event) {
  Log(kLogChannel, LOG_TRACE, "Call(%li) processes event: %s in state: %s", static_cast<long>(line_),
      callEventName(event.id), kStates[state_].name);
  // A handler answers nullopt for an event its state does not list, and unlisted() then applies
  // the default treatment. The returned bool says whether the event was acted on; refusals give
  // false.
  std::optional<bool> handled = std::invoke(kStates[state_].handler, this, event);
  return handled ? *handled : unlisted(event);
}

void CVXSipCallDialog::setState(StateId next) {
  Log(kLogChannel, LOG_TRACE, "<-Call(%li) changes state from: %s to: %s", static_cast<long>(line_),
      kStates[state_].name, kStates[next].name);
  // The exit action runs while state_ still holds the old state, and the entry action only after
  // the host has been told of the new one.
  std::invoke(kStates[state_].exit, this);
  // started_ records that the dialog has left IDLE at least once.
  if (state_ == kIdle) started_ = true;
  state_ = next;
  // A dialog without a line, as after DROPPING or CANCELLING gave it up, reports nothing to the
  // host.
  if (line_ >= 0) notify_.OnCallStateChanged(line_, kStates[next].reported);
  std::invoke(kStates[next].entry, this);
}

// Every event a state does not list ends here: a command is refused, a request gets a final
// answer (so no peer waits for one), a response or ACK is dropped.
bool CVXSipCallDialog::unlisted(CallEvent& event) {
  // For example EvAnswer in CONNECTED sets ERROR_INVALIDCALLSTATE, a BYE in IDLE gets 481, and an
  // ACK, which never takes a response, is dropped.
  if (isCommand(event.id)) return invalid();
  auto request = Sptr<SipCommand>::cast(event.msg);
  if (!request || request->getType() == SIP_ACK) return false;
  answerRequest(*request, kStates[state_].unlistedRequestCode);
  return false;
}

bool CVXSipCallDialog::invalid() {
  // Reports the error to the host and returns false, so a handler can end with return invalid();
  // failNumber() works the same way.
  notify_.SetError(ERROR_INVALIDCALLSTATE, LocaleString(kTextInvalidCallState).c_str());
  return false;
}

bool CVXSipCallDialog::failNumber() {
  notify_.SetError(ERROR_INVALIDNUMBER, LocaleString(kTextInvalidNumber).c_str());
  return false;
}

// --- Handlers ---

std::optional<bool> CVXSipCallDialog::onIdle(CallEvent& event) {
  switch (event.id) {
    case EvCall:
    case EvPickup:
    case EvDirectedPickup:
    case EvGroupPickup:
      // args[0] carries the call flags and args[1] the media type, 0 meaning audio; the pickup
      // events are placed the same way, to the text they carry.
      flags_ = event.args[0];
      mediaType_ = event.args[1] == 0 ? MEDIATYPE_AUDIO : static_cast<tMediaType>(event.args[1]);
      return placeCall(event.text.str());
    case EvRcveInvite:
      if (!receiveInvite(event)) return false;
      // incoming_ is set only once the INVITE has been accepted for ringing; a refused INVITE
      // leaves the dialog in IDLE.
      incoming_ = true;
      return true;
    case EvRefer:
      return placeReferCall(event);
    case EvRcveReplaces:
      return acceptReplaces(event);
    default:
      return std::nullopt;
  }
}

std::optional<bool> CVXSipCallDialog::onDialTone(CallEvent& event) {
  switch (event.id) {
    case EvDial:
      // The state changes before dial() so that, when placing the call fails, dial() returns the
      // dialog to DIALING rather than DIALTONE.
      setState(kDialing);
      return dial(event.text.str());
    case EvDrop:
      // Going back to IDLE runs the exit actions (dial tone and digit time-out off) and IDLE's
      // entry, which releases the stream opened on leaving IDLE.
      setState(kIdle);
      return true;
    case EvSetMediaMode:
      return setMediaMode(event);
    default:
      return std::nullopt;
  }
}

std::optional<bool> CVXSipCallDialog::onDialing(CallEvent& event) {
  // Further digits keep the dialog in DIALING; drops and media mode changes are handled as in
  // DIALTONE.
  if (event.id == EvDial) return dial(event.text.str());
  return onDialTone(event);
}

std::optional<bool> CVXSipCallDialog::onProceeding(CallEvent& event) {
  switch (event.id) {
    case EvDial: {
      // Digits after the INVITE are added to dialled_; only a single-digit event is also sent as
      // DTMF, longer text is just recorded.
      std::string digits = headerSafe(event.text.view());
      dialled_ += digits;
      if (digits.size() == 1) sendDigits(digits);
      return true;
    }
    case EvDrop:
      // No final answer has come yet, so the call is ended with CANCEL, not BYE.
      cancel();
      return true;
    case EvRcveInviteStatus: {
      auto response = Sptr<StatusMsg>::cast(event.msg);
      return response && handleInviteStatus(*response);
    }
    case EvRcveInvite:
      // A second INVITE while this call is being placed is refused with 403.
      if (auto request = Sptr<SipCommand>::cast(event.msg)) answerRequest(*request, 403);
      return false;
    case EvSetMediaMode:
      return setMediaMode(event);
    default:
      return std::nullopt;
  }
}

std::optional<bool> CVXSipCallDialog::onRingback(CallEvent& event) {
  if (event.id == EvDial) {
    // Digits go out only once early media has started; before that the command is refused.
    if (!mediaStarted_) return invalid();
    sendDigits(headerSafe(event.text.view()));
    return true;
  }
  // All other events are handled as in PROCEEDING.
  return onProceeding(event);
}

std::optional<bool> CVXSipCallDialog::onOffering(CallEvent& event) {
  auto request = Sptr<SipCommand>::cast(event.msg);
  switch (event.id) {
    case EvAnswer: {
      // A non-zero args[1] replaces the media type set when the call arrived.
      if (event.args[1] != 0) mediaType_ = static_cast<tMediaType>(event.args[1]);
      // With an offer in the INVITE this is the answer to it; without one it is our offer, whose
      // answer the peer puts in its ACK, so media starts here only in the first case.
      Data sdp = localSdp(remoteOffer_ ? &*remoteOffer_ : nullptr);
      // No SDP could be written: the INVITE is refused with 488 and the dialog returns to IDLE.
      if (sdp.empty()) {
        answerRequest(*invite_, 488);
        reasonCode_ = 488;
        setState(kIdle);
        return false;
      }
      auto ok = makeSptr<StatusMsg>(*invite_, 200);
      addContact(*ok);
      setSdpBody(*ok, sdp);
      lastResponse_ = ok;
      host_.sendCallResponse(account_, ok);
      setState(kConnected);
      if (remoteOffer_) startMedia();
      return true;
    }
    case EvDrop: {
      // rejectCode() turns args[2] into the final answer's code, and event.text, made header-safe,
      // becomes its reason phrase.
      std::int32_t code = rejectCode(event.args[2]);
      std::string reason = headerSafe(event.text.view());
      // The line is reported idle and ringing stopped before the final answer is sent.
      setState(kIdle);
      answerRequest(*invite_, code, reason);
      return true;
    }
    case EvRing:
      // 180 is sent at most once per call however many EvRing commands come; receiveInvite already
      // sent it unless noRing was set.
      if (!ringingSent_) {
        answerRequest(*invite_, 180);
        ringingSent_ = true;
      }
      if (stream_) {
        stream_->StopRinging();
        // args[0] of 0 restarts local ringing when signals are on; any other value leaves it
        // stopped.
        if (event.args[0] == 0 && settings_.signals) stream_->StartRinging();
      }
      return true;
    case EvRcveCancel:
      // The CANCEL gets its 200 and the INVITE it cancelled gets 487, in that order.
      setState(kIdle);
      if (request) answerRequest(*request, 200);
      answerRequest(*invite_, 487);
      return true;
    case EvRcveBye:
      // The caller gave up with a BYE before any answer: its INVITE still gets its final.
      setState(kIdle);
      if (request) answerRequest(*request, 200);
      answerRequest(*invite_, 487);
      return true;
    case EvRcveInvite:
      if (request) answerRequest(*request, 403);
      return false;
    case EvForward:
      return forward(event.text.str());
    case EvSetMediaMode:
      return setMediaMode(event);
    default:
      return std::nullopt;
  }
}

std::optional<bool> CVXSipCallDialog::onConnected(CallEvent& event) {
  auto request = Sptr<SipCommand>::cast(event.msg);
  auto response = Sptr<StatusMsg>::cast(event.msg);
  switch (event.id) {
    case EvDial:
      sendDigits(headerSafe(event.text.view()));
      return true;
    case EvDrop:
      setState(kDropping);
      sendBye();
      return true;
    case EvInfo:
      sendInfo(headerSafe(event.text.view()), event.text2.str());
      return true;
    case EvRcveInvite:
      if (!request) return false;
      // A late copy of the INVITE that opened the call, when the peer sent that one. An INVITE of
      // ours was numbered in our CSeq space, so a peer's re-INVITE may carry the same number.
      if (incoming_ && request->read<SipCSeq>()->getCSeq() == invite_->read<SipCSeq>()->getCSeq()) return true;
      receiveReInvite(*request);
      return true;
    case EvRcveAck:
      // An ACK with SDP carries the peer's answer to the offer our 200 made when the INVITE had
      // none; media starts once that answer applies.
      if (request && hasSdp(*request)) {
        if (applySdp(*request)) startMedia();
      } else if (!remoteOffer_) {
        Log(kLogChannel, LOG_ERROR, "No Sdp received, neither in INVITE message, neither in ACK");
      }
      return true;
    case EvRcveBye:
      if (request) receivedBye(*request);
      return true;
    case EvRcveCancel:
      if (request) answerRequest(*request, 200);
      return true;
    case EvRcveInfo:
      if (request) receivedInfo(*request);
      return true;
    case EvRcveInviteStatus:
      // A status whose CSeq matches update_ answers our own re-INVITE and goes to updateStatus().
      if (response && update_ &&
          response->read<SipCSeq>()->getCSeq() == update_->read<SipCSeq>()->getCSeq()) {
        return updateStatus(*response);
      }
      // Our INVITE's 200 again: the ACK went missing, the transaction layer repeats it.
      if (response && response->getStatusCode() >= 200 && response->getStatusCode() < 300 && ok_) return true;
      return false;
    case EvRcveInfoStatus:
    case EvRcveByeStatus:
    case EvRcveNotifyStatus:
    case EvFastUpdate:
      return true;
    case EvSetMediaMode:
      return setMediaMode(event);
    case EvUpdateCall:
      return updateCall();
    case EvBlindTransfer:
    // A park is sent the same way as a blind transfer, to the address in event.text.
    case EvPark:
      return blindTransfer(event.text.str());
    case EvTransferTo:
      return transferTo(event);
    case EvTransferFrom:
      // Without Replaces the transferee calls our peer afresh: that peer ends this call itself.
      if (!settings_.useReplaces) setState(kDropping);
      return true;
    case EvRcveRefer:
      return request && receiveRefer(request);
    case EvRcveReferStatus:
      if (!response || !referStatus(*response)) return false;
      // For a REFER made to join a conference, a success marks the join accepted and a failure
      // clears joining_; other REFER statuses only go through referStatus().
      if (joining_ && response->getStatusCode() < 300) joinAccepted_ = true;
      if (joining_ && response->getStatusCode() >= 300) joining_ = 0;  // refused: the call stays as it is
      return true;
    case EvAddToConference:
      return addToConference(event);
    case EvRcveNotify:
      if (request) receivedNotify(*request);
      return true;
    default:
      return std::nullopt;
  }
}

std::optional<bool> CVXSipCallDialog::onDisconnected(CallEvent& event) {
  switch (event.id) {
    case EvDrop:
      // With our BYE still waiting for its final answer, DROPPING keeps waiting for it; otherwise
      // the dialog goes straight to IDLE.
      setState(bye_ ? kDropping : kIdle);
      return true;
    case EvRcveByeStatus: {
      auto response = Sptr<StatusMsg>::cast(event.msg);
      // A provisional answer changes nothing; any final one clears bye_, so a later EvDrop goes
      // straight to IDLE.
      if (response && response->getStatusCode() >= 200) bye_ = nullptr;
      return true;
    }
    case EvRcveInviteStatus:
      return true;  // a repeated final of the INVITE: the transaction layer acknowledges it
    default:
      return std::nullopt;
  }
}

std::optional<bool> CVXSipCallDialog::onConferenced(CallEvent& event) {
  auto request = Sptr<SipCommand>::cast(event.msg);
  switch (event.id) {
    case EvDrop:
    case EvRemoveFromConference:
      // Our BYE may still wait for its answer: the line is given back either way.
      setState(bye_ ? kDropping : kIdle);
      return true;
    case EvRcveBye:
    case EvRcveNotify:
      // The peer, now in the conference, ends its side too or reports the REFER again.
      if (request) answerRequest(*request, 200);
      return true;
    case EvRcveByeStatus: {
      auto response = Sptr<StatusMsg>::cast(event.msg);
      if (response && response->getStatusCode() >= 200) bye_ = nullptr;
      return true;
    }
    case EvRcveReferStatus:
    case EvRcveNotifyStatus:
    case EvRcveInviteStatus:
      return true;
    default:
      return std::nullopt;
  }
}

std::optional<bool> CVXSipCallDialog::onDropping(CallEvent& event) {
  auto request = Sptr<SipCommand>::cast(event.msg);
  switch (event.id) {
    case EvRcveBye:
      if (request) answerRequest(*request, 200);
      // Nothing of ours to wait for: the peer's BYE ends the call.
      if (!bye_) setState(kIdle);
      return true;
    case EvRcveNotify:
      if (request) answerRequest(*request, 200);
      return true;
    case EvRcveByeStatus: {
      auto response = Sptr<StatusMsg>::cast(event.msg);
      // Only a final answer to our BYE ends the dialog; a provisional one leaves it waiting,
      // bounded by the Ending time-out armed on entry.
      if (response && response->getStatusCode() >= 200) {
        bye_ = nullptr;
        setState(kIdle);
      }
      return true;
    }
    case EvRcveInviteStatus: {
      // The 200 kept from CANCELLING arrived again: acknowledged by the transaction layer.
      return true;
    }
    default:
      return std::nullopt;
  }
}

std::optional<bool> CVXSipCallDialog::onTransfering(CallEvent& event) {
  if (event.id == EvRcveReferStatus) {
    auto response = Sptr<StatusMsg>::cast(event.msg);
    // Whatever the peer answers, the transfer ends the call: it was handed over or refused.
    if (response && referStatus(*response) && !refer_) {
      setState(kDropping);
      sendBye();
    }
    return true;
  }
  // Everything else, the BYE's own answers included, is handled as in DROPPING.
  return onDropping(event);
}

std::optional<bool> CVXSipCallDialog::onCancelling(CallEvent& event) {
  auto response = Sptr<StatusMsg>::cast(event.msg);
  switch (event.id) {
    case EvRcveInviteStatus: {
      // Provisional answers change nothing while cancelling.
      if (!response || response->getStatusCode() < 200) return true;
      if (response->getStatusCode() < 300) {
        // Answered before our CANCEL arrived: acknowledge, then hang up.
        ok_ = response;
        sendAck(*response);
        setState(kDropping);
        sendBye();
        return true;
      }
      sendAck(*response);
      // Both finals are needed before IDLE: a 487 to the INVITE sets inviteFinalSeen_ and the 200
      // to the CANCEL then ends the dialog, in either order.
      inviteFinalSeen_ = true;
      if (cancelFinalSeen_) setState(kIdle);
      return true;
    }
    case EvRcveCancelStatus:
      if (!response || response->getStatusCode() < 200) return true;
      cancelFinalSeen_ = true;
      if (inviteFinalSeen_) {
        setState(kIdle);
      } else {
        // The INVITE's own final may never come: give it a bound.
        startTimer_(timeOut(Timer::Ending), id_, Timer::Ending, static_cast<std::uint32_t>(kEndingWait.count()));
      }
      return true;
    default:
      return std::nullopt;
  }
}

// --- Entry and exit actions ---

void CVXSipCallDialog::enterIdle() {
  // Entering IDLE undoes everything a call holds: the digit and ending time-outs, the keep-alive
  // and the stream.
  timeOut(Timer::Digit).Cancel();
  timeOut(Timer::Ending).Cancel();
  stopKeepAlive();
  releaseMedia();
}

// Any way out of IDLE opens the stream first; receiveInvite has already opened it to apply the
// offer, and openMedia() then does nothing.
void CVXSipCallDialog::leaveIdle() { openMedia(); }

void CVXSipCallDialog::enterDialTone() {
  // kCallFlagNoDialTone, from the flags of EvCall, keeps the dial tone off; leaveDialTone checks
  // the same flag.
  if (stream_ && !(flags_ & kCallFlagNoDialTone)) stream_->StartDialTone();
}

void CVXSipCallDialog::leaveDialTone() {
  if (stream_ && !(flags_ & kCallFlagNoDialTone)) stream_->StopDialTone();
  timeOut(Timer::Digit).Cancel();
}

void CVXSipCallDialog::leaveDialing() { timeOut(Timer::Digit).Cancel(); }

void CVXSipCallDialog::enterRingback() {
  // The value-2 bit of localRingbackMode suppresses local ringback once early media has started,
  // the value-1 bit once media from the peer has arrived; with mode 3 and early media running, no
  // ringback is played.
  bool suppress = (mediaStarted_ && (settings_.localRingbackMode & 2)) ||
                  (remoteMedia_ && (settings_.localRingbackMode & 1));
  if (stream_ && !suppress) stream_->StartRingback();
}

void CVXSipCallDialog::leaveRingback() {
  if (stream_) stream_->StopRingback();
}

void CVXSipCallDialog::enterOffering() {
  // remoteRingback plays a ringback tone into the call's RTP session towards the caller; noRing
  // keeps local ringing off.
  if (stream_ && settings_.remoteRingback) stream_->StartGenerator(VX_TONE_RINGBACK, false, 0, false, true, rtp_);
  if (stream_ && !settings_.noRing) stream_->StartRinging();
}

void CVXSipCallDialog::leaveOffering() {
  if (!stream_) return;
  stream_->StopRinging();
}

// Leaving CONNECTED stops the keep-alive and the media but keeps the stream open; IDLE's entry
// closes it.
void CVXSipCallDialog::leaveConnected() {
  stopKeepAlive();
  stopMedia();
}

void CVXSipCallDialog::enterDisconnected() {
  stopKeepAlive();
  // A call cleared by the peer or refused plays the busy tone until it is dropped.
  if (stream_) stream_->StartBusy();
}

void CVXSipCallDialog::leaveDisconnected() {
  if (stream_) stream_->StopBusy();
}

void CVXSipCallDialog::enterDropping() {
  // A line_ of -1 gives the line back: setState and the stream reports stop telling the host about
  // this dialog while it waits for its last answer.
  line_ = -1;
  releaseMedia();
  // A BYE or REFER that gets no final answer must not keep the dialog for ever.
  startTimer_(timeOut(Timer::Ending), id_, Timer::Ending, static_cast<std::uint32_t>(kEndingWait.count()));
}

void CVXSipCallDialog::enterConferenced() {
  onceFocus_ = true;
  // joining_ holds the id of the conference's dialog; its line is recorded for OnJoinConference
  // before joining_ and joinAccepted_ are cleared.
  if (CVXSipCallDialog* conference = joining_ ? host_.callDialog(joining_) : nullptr) {
    conference_ = joining_;
    conferenceLine_ = conference->line();
  }
  joining_ = 0;
  joinAccepted_ = false;
  if (line_ >= 0) notify_.OnJoinConference(line_, conferenceLine_);
}

void CVXSipCallDialog::leaveConferenced() { conference_ = 0; }

void CVXSipCallDialog::enterCancelling() {
  // Like DROPPING, CANCELLING gives up the line and the stream at once; cancel() already reset
  // cancelFinalSeen_, and inviteFinalSeen_ is reset here.
  line_ = -1;
  releaseMedia();
  inviteFinalSeen_ = false;
}

// --- Time-outs and reports ---

void CVXSipCallDialog::onTimer(Timer timer) {
  switch (timer) {
    case Timer::Digit:
      // A digit time-out that fires after the dialog left DIALTONE and DIALING is ignored.
      if (kStates[state_].collectsDigits) host_.dialTimedOut(line_);
      return;
    case Timer::Ending:
      // Only DROPPING, TRANSFERING and CANCELLING wait for a final; an Ending time-out firing in
      // any other state is ignored.
      if (kStates[state_].waitsForFinal) {
        Log(kLogChannel, LOG_WARNING, "Call(%llu) ends without the final answer it waited for",
            static_cast<unsigned long long>(id_));
        bye_ = nullptr;
        setState(kIdle);
      }
      return;
    case Timer::KeepAlive:
      // Started with the INVITE: a call that rings longer than one interval still needs it once answered.
      if (kStates[state_].awaitsAnswer) startKeepAlive();
      // In PROCEEDING and RINGBACK the timer is only re-armed; CONNECTED sends an in-dialog
      // OPTIONS and re-arms it; in any other state it lapses.
      if (!kStates[state_].keepsAlive) return;
      sendKeepAlive();
      startKeepAlive();
      return;
    case Timer::NextDigit:
      // The last digit has finished sounding; in a state that does not send digits the rest of the
      // queue is dropped.
      digitSounding_ = false;
      if (kStates[state_].sendsDigits) {
        sendNextDigit();
      } else {
        digitsToSend_.clear();
      }
      return;
  }
}

void CVXSipCallDialog::onStreamReport(int event, long a, long b) {
  switch (event) {
    case STMEVENT_DTMF:
      if (line_ >= 0) {
        // stm::DtmfDigit() gives 0 for a value that names no digit, and nothing is reported then.
        if (char digit = stm::DtmfDigit(b)) notify_.OnDTMF(line_, digit);
      }
      return;
    case STMEVENT_FIRSTMEDIA:
      remoteMedia_ = true;
      // Media from the peer stops local ringback only where the value-1 bit of localRingbackMode
      // asks for it, the same check enterRingback makes.
      if (state_ == kRingback && (settings_.localRingbackMode & 1) && stream_) stream_->StopRingback();
      return;
    case STMEVENT_PLAYER:
      if (line_ >= 0) notify_.OnEndPlay(line_);
      return;
    case STMEVENT_LEVEL:
      if (line_ < 0) return;
      // An a of 0 is the microphone level, any other value the speakers'.
      if (a == 0) notify_.OnLevelMicro(static_cast<std::int32_t>(b));
      else notify_.OnLevelSpeakers(static_cast<std::int32_t>(b));
      return;
    case STMEVENT_MONITOR:
      if (line_ < 0) return;
      if (a == STMMONITOR_SILENCE) notify_.OnSilence(line_);
      else if (a == STMMONITOR_MICRO) notify_.OnMicroMeter(static_cast<std::int32_t>(b));
      else notify_.OnSpeakersMeter(static_cast<std::int32_t>(b));
      return;
    default:
      return;
  }
}

void CVXSipCallDialog::dropForShutdown() {
  if (!kStates[state_].running) return;  // IDLE, or already finishing its BYE or CANCEL
  CallEvent drop;
  drop.id = EvDrop;
  drop.line = line_;
  drop.text = Data(kShutdownReason);
  // args[2] carries kShutdownCode, which OFFERING's EvDrop turns into its rejection code. Going
  // through process() lets each state end the call its own way: CANCEL while proceeding, BYE when
  // connected, a final answer while offering.
  drop.args = {0, 0, kShutdownCode, 0};
  process(drop);
}

// --- Placing a call ---

bool CVXSipCallDialog::placeCall(const std::string& text) {
  // Reached from EvCall, the pickup events and dial(); an empty number opens the dial tone and
  // waits for digits.
  incoming_ = false;
  dialled_ = headerSafe(text);
  if (dialled_.empty()) {
    setState(kDialTone);
    return true;
  }
  const SipAccount& first = settings_.accounts[0];
  // dialTarget() chooses the account and URL from the dialled text, the first account's host and
  // whether the second account exists; no target means an invalid number.
  std::optional<DialTarget> target =
      dialTarget(dialled_, first.url ? first.url->getHost().view() : std::string_view(), settings_.accounts[1].exists);
  if (!target) return failNumber();
  account_ = target->account;
  const SipAccount& account = settings_.accounts[account_];
  Sptr<SipUrl> to;
  try {
    // A URL that does not parse is reported as an invalid number instead of letting the exception
    // out.
    to = makeSptr<SipUrl>(Data(target->url));
  } catch (const SipUrlParserException&) {
    return failNumber();
  }
  if (!account.url) return failNumber();
  // The state changes before the SDP is written: leaving IDLE runs openMedia(), so rtp_ can give
  // localSdp() its addresses and ports.
  setState(kProceeding);
  auto invite = makeSptr<InviteMsg>(Sptr<BaseUrl>(to));
  invite->setAccountIndex(static_cast<std::uint16_t>(account_));
  auto from = makeSptr<SipFrom>();
  auto fromUrl = makeSptr<SipUrl>(*account.url);
  // An anonymous call replaces the user part and the display name; otherwise the line's display
  // name wins over the account's.
  if (flags_ & kCallFlagAnonymous) {
    fromUrl->setUserValue(Data(kAnonymousUser), Data());
    from->setDisplayName(Data(kAnonymousName));
  } else {
    std::string name = !settings_.lineDisplayName.empty() ? settings_.lineDisplayName : account.displayName;
    name = headerSafe(name);
    if (!name.empty()) from->setDisplayName(Data(name));
  }
  from->setUrl(fromUrl);
  // Each placed call gets a fresh From tag.
  from->setTag(makeSipTag());
  invite->removeAll<SipFrom>();
  invite->add(from);
  setOurVia(*invite);
  invite_ = invite;
  addContact(*invite_);
  request::addUserAgent(*invite_, account);
  // localCSeq_ starts at the INVITE's CSeq and nextCSeq() numbers later in-dialog requests after
  // it: with an INVITE of CSeq 1, the BYE carries 2.
  localCSeq_ = invite_->read<SipCSeq>()->getCSeq().toInt();
  Data sdp = localSdp(nullptr);
  // Without SDP the call goes back to IDLE and fails; dial() then restores DIALING.
  if (sdp.empty()) {
    setState(kIdle);
    return false;
  }
  setSdpBody(*invite_, sdp);
  // A non-empty replacing_ is sent as a Replaces header.
  if (!replacing_.empty()) invite_->add(makeSptr<SipReplaces>(replacing_));
  host_.sendCallRequest(account_, invite_);
  // The keep-alive is armed with the INVITE only for port refresh method 0 with an active NAT and
  // a non-zero interval; onTimer re-arms it until the call is answered.
  if (settings_.portRefreshMethod == 0 && settings_.natActive && settings_.natKeepAliveSeconds != 0) startKeepAlive();
  return true;
}

bool CVXSipCallDialog::dial(const std::string& text) {
  std::string digits = headerSafe(text);
  dialled_ += digits;
  // A single digit is echoed locally as a DTMF tone.
  if (digits.size() == 1 && stream_) stream_->PlayDtmf(digits[0], false);
  // Without overlap sending each single digit is checked against the digit map: a partial or
  // time-out match arms the digit time-out and waits, a full match places the call, anything else
  // waits for more digits.
  if (!settings_.useOverlapSending && digits.size() == 1) {
    timeOut(Timer::Digit).Cancel();
    long match = digitMap_.match(dialled_);
    if (match == VXDigitMap::kPartialMatch || match == VXDigitMap::kTimeOutMatch) {
      startTimer_(timeOut(Timer::Digit), id_, Timer::Digit, settings_.digitTimeOutMs);
      return true;
    }
    if (match != VXDigitMap::kFullMatch) return true;
    // A trailing 'T' is removed before the number is placed.
    if (!dialled_.empty() && dialled_.back() == 'T') dialled_.pop_back();
  }
  // Text of more than one digit, and any digit with overlap sending, is placed at once.
  std::string number = dialled_;
  StateId before = state_;
  if (!placeCall(number)) {
    // placeCall() may have moved the dialog to IDLE; the state it had before is restored.
    if (state_ != before) setState(before);
    return false;
  }
  return true;
}

void CVXSipCallDialog::addContact(SipMsg& msg) { request::setContact(msg, settings_.accounts[account_]); }

void CVXSipCallDialog::nextTransaction() {
  // A copy: the transaction layer still holds the request as it was sent.
  Sptr<SipCommand> next = request::nextTransaction(*invite_);
  localCSeq_ = next->read<SipCSeq>()->getCSeq().toInt();
  // The copy's To tag is cleared, so the next INVITE, after a redirection or a challenge, starts
  // outside the peer's earlier dialog.
  next->get<SipTo>()->setTag(Data());
  invite_ = next;
}

bool CVXSipCallDialog::handleInviteStatus(StatusMsg& response) {
  int code = response.getStatusCode();
  if (response.read<SipCSeq>()->getCSeq().toInt() != localCSeq_) return false;  // an earlier transaction's
  // A redirection's Contact names where to call next, not the peer.
  if (code < 300) noteRemoteContact(response);
  if (code < 200) {
    // 100 only confirms the INVITE arrived; it neither changes the state nor carries media.
    if (code == 100) return true;
    // With early media enabled, a provisional answer with usable SDP starts the media, and the
    // value-2 bit of localRingbackMode then stops local ringback.
    if (settings_.earlyMedia && hasSdp(response) && applySdp(response)) {
      startMedia();
      if (stream_ && (settings_.localRingbackMode & 2)) stream_->StopRingback();
      mediaStarted_ = true;
    }
    // Only the first provisional answer moves PROCEEDING to RINGBACK; later ones find RINGBACK
    // already.
    if (state_ == kProceeding) setState(kRingback);
    return true;
  }
  // Every final answer from here on, success or failure, is acknowledged.
  sendAck(response);
  if (code < 300) {
    // A copy of the 200 is kept as ok_, the base every in-dialog request of an outgoing call is
    // built from.
    ok_ = Sptr<StatusMsg>::cast(response.duplicate());
    if (hasSdp(response) && applySdp(response)) {
      setState(kConnected);
      startMedia();
      // A call made for a received REFER tells its referrer that the transfer succeeded.
      if (CVXSipCallDialog* referrer = referrer_ ? host_.callDialog(referrer_) : nullptr) {
        referrer->reportReferOutcome(200, "OK");
      }
      return true;
    }
    Log(kLogChannel, LOG_ERROR, "Hangup call, %s", plainRefused_ ? kReasonEncryptionRequired : "missing or incorrect SDP");
    // A 200 without usable SDP hangs up; the reason says encryption was required when applySdp()
    // found only a plain offer, otherwise that the SDP was bad.
    reasonText_ = plainRefused_ ? kReasonEncryptionRequired : kReasonBadSdp;
    reasonCode_ = 0;
    stopKeepAlive();
    stopMedia();
    if (referrer_) {
      // A call without a line has no host to clear it: it hangs up at once.
      if (CVXSipCallDialog* referrer = host_.callDialog(referrer_)) referrer->reportReferOutcome(488, "Not Acceptable Here");
      setState(kDropping);
      sendBye();
      return true;
    }
    setState(kDisconnected);
    sendBye();
    return true;
  }
  // A 3xx with a Contact URL is followed: the INVITE is resent to the first Contact in a new
  // transaction, at most kMaxRedirections times in all.
  if (code < 400 && resends_ < kMaxRedirections && response.count<SipContact>() > 0 &&
      response.get<SipContact>(0)->getUrl()) {
    Sptr<BaseUrl> target = response.get<SipContact>(0)->getUrl()->duplicate();
    nextTransaction();
    invite_->setRequestUri(target);
    invite_->get<SipTo>()->setUrl(target->duplicate());
    ++resends_;
    host_.sendCallRequest(account_, invite_);
    return true;
  }
  // A 401 or 407 is answered only on a first attempt; after any resend, redirection or earlier
  // challenge, it ends the call like any failure.
  if ((code == 401 || code == 407) && resends_ == 0) {
    const SipAccount& account = settings_.accounts[account_];
    if (request::challengeOf(response)) {
      nextTransaction();
      if (request::answerChallenge(*invite_, response, account)) {
        ++resends_;
        host_.sendCallRequest(account_, invite_);
        return true;
      }
    }
  }
  // With overlap sending a 484 leaves the call proceeding, so more digits can complete the number.
  if (code == 484 && settings_.useOverlapSending) return true;
  stopKeepAlive();
  stopMedia();
  reasonCode_ = code;
  // The peer's reason phrase, made valid UTF-8 and header-safe, becomes the reason the call
  // reports.
  reasonText_ = headerSafe(validUtf8(response.getReasonPhrase().view()));
  // A referred call reports the failure to its referrer through referCallEnded() instead of
  // showing DISCONNECTED.
  if (referrer_) return referCallEnded(code, reasonText_);
  setState(kDisconnected);
  return true;
}

void CVXSipCallDialog::sendAck(StatusMsg& response) {
  // Without an INVITE there is nothing to acknowledge.
  if (!invite_) return;
  auto ack = makeSptr<AckMsg>(*invite_, response);
  host_.sendCallRequest(account_, ack);
}

void CVXSipCallDialog::cancel() {
  // The CANCEL is built from the INVITE it cancels and goes out on the same account.
  cancel_ = makeSptr<CancelMsg>(*invite_);
  cancel_->setAccountIndex(invite_->getAccountIndex());
  // cancelFinalSeen_ is reset before the state change and enterCancelling resets inviteFinalSeen_,
  // so both finals are awaited afresh.
  cancelFinalSeen_ = false;
  stopKeepAlive();
  // Media runs at this point only if early media started it.
  if (mediaStarted_) stopMedia();
  setState(kCancelling);
  host_.sendCallRequest(account_, cancel_);
}

// Pre-increment: an incoming call starts from 0, so its first own request carries CSeq 1.
std::int32_t CVXSipCallDialog::nextCSeq() { return ++localCSeq_; }

// Every request of the call names this side in its Via with a new branch, and with rport where
// it is asked for: its answers then come back to the address and port it left from, through a
// NAT too, in the dialog as for the INVITE.
void CVXSipCallDialog::setOurVia(SipCommand& request) { request::setLocalVia(request, settings_.accounts[account_]); }

Sptr<SipMsg> CVXSipCallDialog::byeBase() {
  // This side was called: the INVITE received; it called: the 200 it got.
  if (incoming_) return invite_;
  return ok_;
}

void CVXSipCallDialog::sendBye() {
  Sptr<SipMsg> base = byeBase();
  // An outgoing call not yet answered has no ok_, and then no BYE is sent.
  if (!base) return;
  auto bye = makeSptr<ByeMsg>(SipCommand::InDialog{}, *base);
  bye->get<SipCSeq>()->setCSeq(Data(nextCSeq()));
  setOurVia(*bye);
  bye->setAccountIndex(static_cast<std::uint16_t>(account_));
  // bye_ marks a BYE awaiting its final answer; DROPPING, DISCONNECTED and CONFERENCED clear it
  // when that answer comes.
  bye_ = bye;
  host_.sendCallRequest(account_, bye);
}

void CVXSipCallDialog::answerRequest(SipCommand& request, int code, const std::string& reason) {
  auto response = makeSptr<StatusMsg>(request, code);
  if (!reason.empty()) response->setReasonPhrase(Data(reason));
  // Provisional and success answers to an INVITE carry our Contact, so the peer can reach this
  // side within the dialog.
  if (code >= 180 && code < 300 && request.getType() == SIP_INVITE) addContact(*response);
  // lastResponse_ records only answers to this dialog's own INVITE.
  if (request.getType() == SIP_INVITE && &request == invite_.get()) lastResponse_ = response;
  // The answer goes out on the account the request came in on.
  host_.sendCallResponse(request.getAccountIndex(), response);
}

// --- Receiving a call ---

bool CVXSipCallDialog::receiveInvite(CallEvent& event) {
  auto invite = Sptr<SipCommand>::cast(event.msg);
  if (!invite) return false;
  // An account index beyond the two accounts falls back to account 0.
  account_ = invite->getAccountIndex() < 2 ? invite->getAccountIndex() : 0;
  // A body that is not SDP is refused with 488 and a Warning naming our public address; the dialog
  // stays IDLE.
  if (!invite->getBody().empty() && !hasSdp(*invite)) {
    Log(kLogChannel, LOG_ERROR, "%s", kUnsupportedBody);
    auto response = makeSptr<StatusMsg>(*invite, 488);
    const SipAccount& account = settings_.accounts[account_];
    response->add(makeSptr<SipWarning>(kWarningMiscellaneous, ipOf(account.publicAddress),
                                       Data(kUnsupportedBody)));
    host_.sendCallResponse(account_, response);
    return false;
  }
  // With encryption required, an offer without a key we take is refused the same way before
  // anything rings.
  if (refusesPlainOffer(*invite)) {
    Log(kLogChannel, LOG_ERROR, "%s", kReasonEncryptionRequired);
    auto response = makeSptr<StatusMsg>(*invite, 488);
    response->add(makeSptr<SipWarning>(kWarningMiscellaneous, ipOf(settings_.accounts[account_].publicAddress),
                                       Data(kReasonEncryptionRequired)));
    host_.sendCallResponse(account_, response);
    return false;
  }
  invite_ = invite;
  // No request of ours exists yet, so nextCSeq() numbers them from 1.
  localCSeq_ = 0;
  // The offer is applied to the call's RTP session before OFFERING's entry rings into it.
  openMedia();
  if (hasSdp(*invite)) {
    applySdp(*invite);
  } else {
    // Without an offer the peer is taken to send and receive; our offer goes in the 200 and its
    // answer comes in the ACK.
    remoteMode_ = MEDIAMODE_SENDRCVE;
  }
  setState(kOffering);
  // noRing sends 100 instead of 180, leaving ringingSent_ false so a later EvRing still sends the
  // 180.
  if (settings_.noRing) {
    answerRequest(*invite, 100);
  } else {
    answerRequest(*invite, 180);
    ringingSent_ = true;
  }
  noteRemoteContact(*invite);
  Sptr<const SipFrom> from = invite->read<SipFrom>();
  Sptr<const SipTo> to = invite->read<SipTo>();
  // Names are made valid UTF-8 and header-safe before they reach the host as caller and called
  // ids.
  remoteName_ = headerSafe(validUtf8(from->getDisplayName().view()));
  std::string fromUrl = urlText(from->getUrl());
  std::string toName = headerSafe(validUtf8(to->getDisplayName().view()));
  std::string toUrl = urlText(to->getUrl());
  std::string ip = hostOf(from->getUrl());
  notify_.OnCallerId(line_, remoteName_.c_str(), fromUrl.c_str(), ip.c_str());
  notify_.OnCalledId(line_, toName.c_str(), toUrl.c_str(), hostOf(to->getUrl()).c_str());
  return true;
}

void CVXSipCallDialog::receivedBye(SipCommand& bye) {
  // The BYE is answered before anything else, whatever the dialog does next.
  answerRequest(bye, 200);
  // When joinsConference(true) holds, this BYE completes a move into a conference and the dialog
  // goes to CONFERENCED instead of DISCONNECTED.
  if (joinsConference(true)) {
    setState(kConferenced);
    return;
  }
  // Only the dialog that received a REFER hands its line to the call the REFER made.
  CVXSipCallDialog* taking = referredCall_ ? host_.callDialog(referredCall_) : nullptr;
  // The call a received REFER made, if it has no line yet, takes over this dialog's line: the
  // lines are swapped and both links between the dialogs cleared.
  if (taking && taking->line_ < 0 && line_ >= 0) {
    std::swap(line_, taking->line_);
    referredCall_ = 0;
    taking->referrer_ = 0;
    int line = taking->line_;
    std::string url = taking->invite_ ? urlText(taking->invite_->read<SipTo>()->getUrl()) : std::string();
    std::string name = taking->remoteName_;
    // The host is told the taken call's state only when it differs from CONNECTED, and its callee
    // as the caller id of the line.
    if (taking->callState() != CALLSTATE_CONNECTED) notify_.OnCallStateChanged(line, taking->callState());
    notify_.OnCallerId(line, name.c_str(), url.c_str(), hostOf(taking->invite_->read<SipTo>()->getUrl()).c_str());
    setState(kIdle);
    return;
  }
  // Any other BYE clears the call from the peer's side: DISCONNECTED plays busy until the line is
  // dropped.
  reasonText_ = kReasonRemoteCleared;
  setState(kDisconnected);
}

void CVXSipCallDialog::receivedInfo(SipCommand& info) {
  // The INFO is answered 200 even when the dialog has no line to report it on.
  answerRequest(info, 200);
  if (line_ < 0) return;
  std::string type;
  if (info.count<SipContentType>() > 0) {
    Sptr<const SipContentType> header = info.read<SipContentType>();
    type = header->getType().str() + "/" + header->getSubType().str();
  }
  std::string body = info.getBody().str();
  // The DTMF relay type is compared without case; with INFO DTMF enabled and a body
  // infoSignalDigit() can read, only the digit is reported, otherwise the whole INFO.
  bool relay = Data::equalsNoCase(type, std::string(kDtmfRelayType) + "/" + kDtmfRelaySubtype);
  if ((settings_.dtmfMode & kDtmfInfo) && relay) {
    if (std::optional<char> digit = infoSignalDigit(body)) {
      notify_.OnDTMF(line_, *digit);
      return;
    }
  }
  notify_.OnInfo(line_, type.c_str(), body.c_str());
}

// --- DTMF and INFO ---

// Digits are queued and sent one at a time: tones or events started together would sound (and
// be sent) on top of each other.
void CVXSipCallDialog::sendDigits(const std::string& digits) {
  digitsToSend_ += digits;
  // While a digit is sounding the new ones stay queued; the NextDigit time-out sends the next.
  if (!digitSounding_) sendNextDigit();
}

void CVXSipCallDialog::sendNextDigit() {
  if (digitsToSend_.empty()) return;
  const char digit = digitsToSend_.front();
  digitsToSend_.erase(0, 1);
  // In-band and RFC 4733 digits are played by the stream and INFO digits sent as a DTMF relay
  // INFO, so with several modes set one digit goes out each way.
  if (stream_ && (settings_.dtmfMode & (kDtmfInBand | kDtmfRfc4733))) stream_->PlayDtmf(digit, true);
  if (settings_.dtmfMode & kDtmfInfo) {
    if (std::optional<std::string> body = infoSignalBody(digit)) {
      sendInfo(std::string(kDtmfRelayType) + "/" + kDtmfRelaySubtype, *body);
    }
  }
  digitSounding_ = true;
  // The next digit follows after the tone's length plus a pause: sendDigits("12") sends 1 now and
  // 2 when this time-out fires.
  startTimer_(timeOut(Timer::NextDigit), id_, Timer::NextDigit, stm::kDtmfDurationMs + kDigitPauseMs);
}

void CVXSipCallDialog::sendInfo(const std::string& contentType, const std::string& content) {
  Sptr<SipMsg> base = byeBase();
  // Like BYE, an INFO needs the dialog's base message and is not sent without it.
  if (!base) return;
  auto info = makeSptr<InfoMsg>(SipCommand::InDialog{}, *base);
  info->get<SipCSeq>()->setCSeq(Data(nextCSeq()));
  setOurVia(*info);
  info->removeAll<SipContentType>();
  std::string type = headerSafe(contentType);
  // The content type is split at its first slash; text without one gets no Content-Type header.
  std::size_t slash = type.find('/');
  if (slash != std::string::npos) {
    info->add(makeSptr<SipContentType>(Data(type.substr(0, slash)), Data(type.substr(slash + 1))));
  }
  info->setBody(Data(content));
  info->setAccountIndex(static_cast<std::uint16_t>(account_));
  host_.sendCallRequest(account_, info);
}

// --- Keep-alive ---

void CVXSipCallDialog::startKeepAlive() {
  // The interval is in seconds and the timer in milliseconds: 30 seconds arm it for 30000.
  startTimer_(timeOut(Timer::KeepAlive), id_, Timer::KeepAlive, settings_.natKeepAliveSeconds * 1000);
}

void CVXSipCallDialog::stopKeepAlive() { timeOut(Timer::KeepAlive).Cancel(); }

void CVXSipCallDialog::sendKeepAlive() {
  Sptr<SipMsg> base = byeBase();
  if (!base) return;
  // The keep-alive is an in-dialog OPTIONS with its own CSeq.
  auto options = makeSptr<OptionsMsg>(SipCommand::InDialog{}, *base);
  options->get<SipCSeq>()->setCSeq(Data(nextCSeq()));
  setOurVia(*options);
  request::addUserAgent(*options, settings_.accounts[account_]);
  options->setAccountIndex(static_cast<std::uint16_t>(account_));
  host_.sendCallRequest(account_, options);
}

// --- Media ---

void CVXSipCallDialog::openMedia() {
  // Nothing happens without media or with a stream already open, so receiveInvite and leaveIdle
  // together open a single stream.
  if (!settings_.withMedia || stream_) return;
  // The dialog's id is passed to the stream as its context value.
  stream_ = CVXStm::Open(streamReports_, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id_)));
  if (!stream_) return;
  stream_->UseAudioDevice(true, settings_.audio);
  stream_->SetSignalsEnabled(settings_.signals);
  // The host's settings for the line (device use, mutes) reach the new stream through the control.
  if (line_ >= 0) host_.callNotify().ApplyLineAudioSettings(line_);
  const SipAccount& account = settings_.accounts[account_];
  // The RTP session is bound to the account's local address, within the configured RTP ports.
  rtp_ = stream_->OpenCallRtp(ipOf(account.local).text(), settings_.rtpPorts);
  if (!rtp_) {
    Log(kLogChannel, LOG_ERROR, "Call(%li) has no RTP session", static_cast<long>(line_));
    return;
  }
  // With RFC 4733 DTMF, telephone events use kTelephoneEventPayload both ways until the peer's SDP
  // says otherwise.
  if (settings_.dtmfMode & kDtmfRfc4733) rtp_->SetTelephoneEvent(kTelephoneEventPayload, kTelephoneEventPayload);
  // Session id and first version are the same random number; each SDP written then raises the
  // version by one.
  sdpSessionId_ = randomSessionId();
  sdpVersion_ = sdpSessionId_;
}

void CVXSipCallDialog::releaseMedia() {
  stopMedia();
  // Both pointers are cleared, so a later openMedia() opens a new stream.
  if (stream_) CVXStm::Close(stream_);
  stream_ = nullptr;
  rtp_ = nullptr;
}

std::vector<SdpCoder> CVXSipCallDialog::ourCoders() const {
  // Without media the engine is not held; asking it would start and stop it for every SDP.
  if (!settings_.withMedia) return builtInCoders();
  std::vector<SdpCoder> coders;
  for (const CVXStmCoder& coder : CVXStm::Coders(settings_.connectionType)) {
    // Inactive coders and telephone-event are skipped; telephone-event reaches the SDP through
    // LocalMedia::telephoneEvent instead.
    if (!coder.active || coder.coder == VX_CODER_TELEPHONE_EVENT) continue;
    SdpCoder entry;
    entry.coder = coder.coder;
    entry.payloadType = coder.coder;
    char rtpmap[stm::kNameBytes] = {}, fmtp[stm::kNameBytes] = {};
    // A coder whose SDP format the engine cannot give is left out.
    if (VXStreamCodecSdpFormatGet(coder.coder, coder.coder, rtpmap, sizeof rtpmap, fmtp, sizeof fmtp) != VX_OK) {
      continue;
    }
    // The engine writes "<pt> <format>": the clock rate, channels and parameters are its own.
    std::string map = rtpmap, parameters = fmtp;
    // The text after the first space is kept: "0 PCMU/8000" gives "PCMU/8000"; an fmtp without a
    // space gives no parameters.
    entry.encoding = map.substr(map.find(' ') == std::string::npos ? 0 : map.find(' ') + 1);
    entry.fmtp = parameters.find(' ') == std::string::npos ? std::string() : parameters.substr(parameters.find(' ') + 1);
    VXStreamCodecPacketSizeGet(coder.coder, &entry.defaultMs, &entry.frameMs);
    coders.push_back(entry);
  }
  return coders;
}

Data CVXSipCallDialog::localSdp(const SdpSession* offer, bool update) {
  LocalMedia local;
  const SipAccount& account = settings_.accounts[account_];
  // With RTP open the public addresses and ports come from it; without, only the account's public
  // address is known.
  if (rtp_) {
    local.address = rtp_->PublicAddress();
    local.port = rtp_->PublicPort();
    local.rtcpAddress = rtp_->PublicRtcp().address;
    local.rtcpPort = rtp_->PublicRtcp().port;
  } else {
    local.address = ipOf(account.publicAddress).str();
  }
  local.sessionId = sdpSessionId_;
  // Each SDP built raises the version, whether or not it is sent.
  local.version = ++sdpVersion_;
  // MEDIATYPE_NONE writes MEDIAMODE_NONE whatever audioMode_ holds.
  local.mode = mediaType_ == MEDIATYPE_NONE ? MEDIAMODE_NONE : audioMode_;
  local.sessionMediaMode = settings_.sessionMediaMode;
  local.oldHoldMethod = settings_.oldHoldMethod;
  local.explicitSendrecv = update;
  local.limitCodec = settings_.limitCodec;
  local.telephoneEvent = (settings_.dtmfMode & kDtmfRfc4733) != 0;
  local.coders = ourCoders();
  // With no coder there is nothing to offer: the empty result makes callers refuse or drop the
  // call.
  if (local.coders.empty()) {
    Log(kLogChannel, LOG_ERROR, "No audio codecs available");
    return Data();
  }
  // Behind an active NAT, with the private attribute enabled, the RTP session's local address and
  // port are added too.
  if (rtp_ && settings_.natActive && settings_.useSdpPrivateAttribute) {
    local.xPrivate = std::make_pair(rtp_->Local().address, rtp_->LocalPort());
  }
  local.encryption = settings_.encryption;
  // Keys are renewed for every SDP, offer or answer.
  renewKeys(offer);
  local.keys = localKeys_;
  return Data(buildSdp(local, offer));
}

// Every offer and answer we write carries keys never used before: one per suite in an offer, one
// of the suite of the peer's key in an answer.
void CVXSipCallDialog::renewKeys(const SdpSession* offer) {
  localKeys_.clear();
  if (settings_.encryption == MediaEncryption::kOff) return;
  std::vector<std::pair<std::uint32_t, SrtpSuite>> wanted;
  if (!offer) {
    // An offer proposes both suites with tags 1 and 2; an answer takes the peer's tag and suite,
    // and an answer to an offer without a key carries none.
    wanted = {{1, SrtpSuite::kAesCm128HmacSha1_80}, {2, SrtpSuite::kAesCm128HmacSha1_32}};
  } else if (remote_.key) {
    wanted = {{remote_.key->tag, remote_.key->suite}};
  }
  for (auto [tag, suite] : wanted) {
    if (std::optional<SdesKey> key = freshKey(tag, suite)) localKeys_.push_back(*key);
  }
  // Keys are all or nothing: if any could not be made, none are sent.
  if (localKeys_.size() != wanted.size()) {
    Log(kLogChannel, LOG_ERROR, "Call(%li) has no random bytes for its media keys", static_cast<long>(line_));
    localKeys_.clear();
  }
}

// The engine encrypts with our key of the suite the peer's key has, and decrypts with the peer's.
bool CVXSipCallDialog::applySrtp() {
  if (!rtp_) return false;
  const SdesKey* ours = nullptr;
  if (remote_.key) {
    for (const SdesKey& key : localKeys_) {
      // The last of our keys with the peer's suite is used; no peer key or no match turns SRTP
      // off.
      if (key.suite == remote_.key->suite) ours = &key;
    }
  }
  if (!ours) return rtp_->SetSrtp(VX_SRTP_NONE, nullptr, nullptr);
  // Only the 32-bit tag suite maps to its own engine value; every other suite is set as the 80-bit
  // one.
  int suite = ours->suite == SrtpSuite::kAesCm128HmacSha1_32 ? VX_SRTP_AES_CM_128_HMAC_SHA1_32
                                                             : VX_SRTP_AES_CM_128_HMAC_SHA1_80;
  return rtp_->SetSrtp(suite, ours->keySalt.data(), remote_.key->keySalt.data());
}

// With encryption required, an offer whose audio has no key we take is refused before it rings.
bool CVXSipCallDialog::refusesPlainOffer(const SipMsg& invite) {
  if (settings_.encryption != MediaEncryption::kRequired || !hasSdp(invite)) return false;
  SdpSession session;
  // SDP that does not decode is not refused here; applySdp() later finds it unusable.
  if (!session.decode(invite.getBody().view()) || !session.isValid()) return false;
  SdpRules rules;
  rules.encryption = settings_.encryption;
  return readRemoteSdp(session, ourCoders(), rules).plainRefused;
}

bool CVXSipCallDialog::applySdp(const SipMsg& msg, bool peerOffer) {
  SdpSession session;
  // SDP that fails to decode or validate leaves every earlier remote setting as it was.
  if (!session.decode(msg.getBody().view()) || !session.isValid()) return false;
  SdpRules rules;
  rules.dtmfMode = settings_.dtmfMode;
  rules.packetLength = settings_.packetLength;
  rules.modem = settings_.modem;
  rules.natActive = settings_.natActive;
  rules.natMask = settings_.natMask;
  rules.encryption = settings_.encryption;
  if (rtp_) rules.ownPublicRtpAddress = rtp_->PublicAddress();
  RemoteMedia remote = readRemoteSdp(session, ourCoders(), rules);
  // plainRefused_ is recorded even for unusable SDP, so handleInviteStatus can tell why it hangs
  // up.
  plainRefused_ = remote.plainRefused;
  if (!remote.usable) return false;
  remoteOffer_ = session;
  remoteSdpSeen_ = true;
  remote_ = remote;
  remoteMode_ = remote.mode;
  // Only an offer from the peer changes our direction, and MEDIAMODE_NONE never does.
  if (peerOffer && remote.mode != audioMode_ && remote.mode != MEDIAMODE_NONE) {
    // The peer changed the call's direction (hold or resume): the answer follows it.
    audioMode_ = remote.mode;
    if (line_ >= 0) notify_.OnMediaMode(line_, MEDIATYPE_AUDIO, audioMode_);
  }
  if (!rtp_) return true;
  // The chosen coder and its fmtp set both the sending and the receiving payload, with the packet
  // length the SDP rules gave.
  if (remote.coder) {
    rtp_->SetPayload(remote.coder->coder, remote.coder->payloadType,
                     remote.coder->fmtp.empty() ? nullptr : remote.coder->fmtp.c_str());
    rtp_->SetInputPayload(remote.coder->coder, remote.coder->payloadType);
    rtp_->SetFormat(remote.coder->coder, remote.packetMs);
  }
  if (remote.telephoneEvent >= 0) {
    rtp_->SetTelephoneEvent(remote.telephoneEvent, remote.telephoneEvent);
  } else if (settings_.dtmfMode & kDtmfRfc4733) {
    // The peer sends no telephone events: its digits come in its audio, where the engine listens
    // for them only while no events are expected.
    rtp_->SetTelephoneEvent(-1, kTelephoneEventPayload);
  }
  rtp_->SetTos(settings_.tos);
  // The remote addresses are set last, after payloads, telephone events and TOS.
  rtp_->SetRemote(remote.rtpAddress.c_str(), remote.rtpPort);
  rtp_->SetRtcpRemote(remote.rtcpAddress.c_str(), remote.rtcpPort);
  return true;
}

void CVXSipCallDialog::startMedia() {
  // Media needs a stream, an RTP session and an agreed coder; otherwise this does nothing and can
  // be called again later.
  if (!stream_ || !rtp_ || !remote_.coder) return;
  if (!applySrtp()) {
    // Keys were agreed but the engine cannot use them: nothing may go out in clear.
    Log(kLogChannel, LOG_ERROR, "media not started: the agreed SRTP keys could not be applied");
    return;
  }
  // Each flag makes its step happen once, so startMedia() can run on every SDP.
  if (!receiving_) receiving_ = rtp_->StartReceive();
  if (!outputUser_) outputUser_ = stream_->AddOutputUser();
  bool send = remoteMode_ == MEDIAMODE_SENDRCVE || remoteMode_ == MEDIAMODE_SENDONLY;
  if (send && !sending_) sending_ = rtp_->StartSend();
  if (send && !inputUser_) inputUser_ = stream_->AddInputUser();
  mediaStarted_ = true;
}

// A direction that no longer sends stops the sending half; one that sends again restarts it.
void CVXSipCallDialog::applyDirection() {
  if (!stream_ || !rtp_ || !mediaStarted_) return;
  // When either side does not send, the sending half stops while receiving continues.
  bool send = sends(remoteMode_) && sends(audioMode_);
  if (!send && sending_) {
    rtp_->StopSend();
    sending_ = false;
  }
  if (!send && inputUser_) {
    stream_->RemoveInputUser();
    inputUser_ = false;
  }
  if (send) startMedia();
}

void CVXSipCallDialog::stopMedia() {
  if (!stream_ || !rtp_) return;
  if (inputUser_) stream_->RemoveInputUser();
  if (outputUser_) stream_->RemoveOutputUser();
  if (sending_) rtp_->StopSend();
  if (receiving_) rtp_->StopReceive();
  // All four flags are cleared, so a later startMedia() starts every part again.
  inputUser_ = outputUser_ = sending_ = receiving_ = false;
}

// --- Claiming messages ---

bool CVXSipCallDialog::claims(SipMsg& msg) const {
  if (!invite_) return false;
  // A different Call-ID never belongs to this dialog.
  if (msg.read<SipCallId>()->getCallIdData() != invite_->read<SipCallId>()->getCallIdData()) return false;
  bool response = msg.getType() == SIP_STATUS;
  // The peer of an outgoing call names itself in the 200 that answered it.
  Data ourTag = localTag();
  Data peerTag = remoteTag();
  // In a response From carries our tag and To the peer's; in a request from the peer it is the
  // other way round.
  Data expectedFrom = response ? ourTag : peerTag;
  Data expectedTo = response ? peerTag : ourTag;
  Data fromTag = msg.read<SipFrom>()->getTag();
  Data toTag = msg.read<SipTo>()->getTag();
  // looseTagCheck skips the From tag check and accepts any To tag.
  if (!settings_.looseTagCheck && fromTag != expectedFrom) return false;
  if (toTag == expectedTo) return true;
  // A response of a peer whose tag is not known yet (or a forked answer) still belongs to the call.
  if (response && !incoming_) return true;
  if (settings_.looseTagCheck) return true;
  // A CANCEL from the peer carries no To tag, so an empty one is accepted for it.
  return msg.getType() == SIP_CANCEL && toTag.empty();
}

}  // namespace vx
