#pragma once
// CVXSipCallDialog: one call on one line. A table of states, each with a handler for the call
// events, an entry and an exit action; events a state does not list reach one place that
// answers them (a command is refused, a request gets a final answer, a response is dropped).
// Entered only under the user agent lock; its time-outs and media reports come back through the
// user agent, which finds the dialog by its id.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engineapi/Enums.hpp"
#include "engineapi/IVXSIPNotify.hpp"
#include "media/stream/RtpPortRange.hpp"
#include "params/CVXAudioParam.hpp"
#include "runtime/thread/VXTimeOut.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "sip/url/SipTransport.hpp"
#include "sip/url/SipUrl.hpp"
#include "transport/udp/HostAddress.hpp"
#include "ua/agent/CallEvent.hpp"
#include "ua/call/CallDefaults.hpp"
#include "ua/call/CallSdp.hpp"
#include "ua/digitmap/VXDigitMap.hpp"
#include "ua/request/SipAccount.hpp"

namespace vx {

class CVXStm;
class CVXStmRtp;
class CVXSipCallDialog;

// The settings a call reads, copied when the dialog is made.
struct CallSettings {
  SipAccount accounts[2];
  std::uint32_t dtmfMode = 3;
  bool earlyMedia = true;
  std::uint32_t localRingbackMode = 3;
  bool remoteRingback = false;
  bool looseTagCheck = false;
  bool useReplaces = true;
  bool useOverlapSending = false;
  bool sessionMediaMode = true;
  bool oldHoldMethod = false;
  bool limitCodec = false;
  bool natActive = false;
  bool useSdpPrivateAttribute = false;
  std::uint32_t natMask = 0xFFFFFF;
  int packetLength = 0;
  bool modem = false;
  int tos = 0;
  std::uint32_t connectionType = 2;  // the network's, for the coders its bandwidth allows
  RtpPortRange rtpPorts;             // of the call's RTP session
  VXAudioParam audio = CVXAudioParam::Defaults();  // the devices and voice processing of the call's stream
  std::uint32_t portRefreshMethod = 1;
  std::uint32_t natKeepAliveSeconds = 0;
  std::string digitMap;
  std::uint32_t digitTimeOutMs = call::kDigitTimeOutMs;
  bool signals = false;  // INITFLAG_SIGNALS
  bool noRing = false;   // INITFLAG_NORING
  std::string lineDisplayName;
  bool withMedia = true;  // open a stream for the call (false where no engine is wanted)
  call::MediaEncryption encryption = call::MediaEncryption::kOff;
};

// What a dialog needs of its user agent.
class CallDialogHost {
 public:
  virtual ~CallDialogHost() = default;
  virtual void sendCallRequest(int account, const Sptr<SipMsg>& request) = 0;
  virtual void sendCallResponse(int account, const Sptr<SipMsg>& response) = 0;
  virtual IVXSIPNotify& callNotify() = 0;
  // The user agent's Dial for a line (the digit time-out dials "T").
  virtual void dialTimedOut(int line) = 0;
  // Another dialog by its id; null once it has ended.
  virtual CVXSipCallDialog* callDialog(std::uint64_t id) = 0;
  // A new dialog without a line for the call a received REFER asks for; null when none can be made.
  virtual CVXSipCallDialog* newReferCall() = 0;
};

class CVXSipCallDialog {
 public:
  enum StateId : int {
    kIdle, kDialTone, kDialing, kProceeding, kRingback, kOffering, kConnected, kDisconnected, kConferenced,
    kDropping, kTransfering, kCancelling, kStateCount
  };
  enum class Timer : int { Digit = 0, Ending = 1, KeepAlive = 2, NextDigit = 3 };
  using TimerStarter = void (*)(VXTimeOut& timeOut, std::uint64_t dialogId, Timer timer, std::uint32_t ms);
  using StreamCallback = void (*)(void* owner, int event, long a, long b);

  // The dialog's time-outs come from its user agent and go back to it (takeTimeOuts): a
  // time-out may only be destroyed where no callback of it can be waiting for the agent's lock.
  using TimeOuts = std::array<std::unique_ptr<VXTimeOut>, 4>;
  CVXSipCallDialog(CallDialogHost& host, CallSettings settings, int line, std::uint64_t id, TimeOuts timeOuts,
                   TimerStarter timers, StreamCallback streamReports);
  // Cancels the time-outs and gives them back.
  TimeOuts takeTimeOuts();
  ~CVXSipCallDialog();
  CVXSipCallDialog(const CVXSipCallDialog&) = delete;
  CVXSipCallDialog& operator=(const CVXSipCallDialog&) = delete;

  // True when the message belongs to this call.
  bool claims(SipMsg& msg) const;
  // Runs the event through the current state; false when it was refused or ignored.
  bool process(CallEvent& event);
  // Back in IDLE after leaving it: the user agent destroys the dialog.
  bool finished() const { return state_ == kIdle && started_; }
  // A dialog that never left IDLE (a call that could not be placed) is also done.
  bool unused() const { return state_ == kIdle; }

  std::uint64_t id() const { return id_; }
  int line() const { return line_; }
  StateId state() const { return state_; }
  tCallStates callState() const;
  const char* stateName() const;
  std::int32_t disconnectReasonCode() const { return reasonCode_; }
  const std::string& disconnectReason() const { return reasonText_; }
  const std::string& remoteDisplayName() const { return remoteName_; }
  // The call's account and its media stream (null before media starts or without media).
  int account() const { return account_; }
  CVXStm* stream() const { return stream_; }

  // Ends whatever the call does for a shutdown: rejects, cancels or hangs up (reason 403).
  void dropForShutdown();

  // Transfers. Links between dialogs are ids, looked up through the host; a dialog that ends
  // has every link to it cleared (forget).
  void forget(std::uint64_t ended);
  // The call placed because of a REFER: the dialog that received the REFER, 0 for none.
  std::uint64_t referrer() const { return referrer_; }
  // The outcome of the call placed for this dialog's received REFER, sent to the transferor.
  void reportReferOutcome(int code, const std::string& reason);
  // The address a transferee calls to reach this call's peer, and whether the peer replaces dialogs.
  std::string remoteTarget() const;
  bool peerSupportsReplaces() const;
  // The Replaces value naming this dialog: call id, to-tag (the peer's) and from-tag (ours).
  Data replacesValue() const;
  tMediaMode mediaMode() const { return audioMode_; }
  // Server conferences. A call whose peer's Contact carries "isfocus" is a conference; a call
  // moved into it (AddToConference) ends its own leg and stays on its line as CONFERENCED.
  bool connectedToFocus() const { return state_ == kConnected && remoteIsFocus_; }
  const std::string& focusUri() const { return focusUri_; }
  bool isConference() const { return onceFocus_; }
  // The line of the conference the call belongs to; -1 for none.
  std::int32_t conferenceLine() const { return conferenceLine_; }
  void onTimer(Timer timer);
  void onStreamReport(int event, long a, long b);

 private:
  // One row per state: its handler, its entry and exit actions, and what the rest of the dialog
  // asks of the state (the time-outs, the unlisted requests, a shutdown).
  struct State {
    const char* name;
    tCallStates reported;
    std::optional<bool> (CVXSipCallDialog::*handler)(CallEvent&);
    void (CVXSipCallDialog::*entry)() = &CVXSipCallDialog::none;
    void (CVXSipCallDialog::*exit)() = &CVXSipCallDialog::none;
    int unlistedRequestCode = 403;  // the final answer to a request the handler does not list
    bool collectsDigits = false;    // the digit time-out dials what was collected
    bool sendsDigits = false;       // digits queued by Dial go out one after another
    bool keepsAlive = false;        // the keep-alive time-out sends and starts again
    bool awaitsAnswer = false;      // our INVITE is not answered yet: the keep-alive waits, started again
    bool waitsForFinal = false;     // our BYE, CANCEL or REFER waits, bounded by the ending time-out
    bool running = false;           // a shutdown, or losing the call that placed it, drops the call
  };
  static const State kStates[kStateCount];

  // Handlers: nothing for an event the state does not list.
  std::optional<bool> onIdle(CallEvent& event);
  std::optional<bool> onDialTone(CallEvent& event);
  std::optional<bool> onDialing(CallEvent& event);
  std::optional<bool> onProceeding(CallEvent& event);
  std::optional<bool> onRingback(CallEvent& event);
  std::optional<bool> onOffering(CallEvent& event);
  std::optional<bool> onConnected(CallEvent& event);
  std::optional<bool> onDisconnected(CallEvent& event);
  std::optional<bool> onConferenced(CallEvent& event);
  std::optional<bool> onDropping(CallEvent& event);
  std::optional<bool> onTransfering(CallEvent& event);
  std::optional<bool> onCancelling(CallEvent& event);
  bool unlisted(CallEvent& event);

  // Entry and exit actions.
  void enterIdle();
  void leaveIdle();
  void enterDialTone();
  void leaveDialTone();
  void leaveDialing();
  void enterRingback();
  void leaveRingback();
  void enterOffering();
  void leaveOffering();
  void leaveConnected();
  void enterDisconnected();
  void leaveDisconnected();
  void enterDropping();
  void enterCancelling();
  void enterConferenced();
  void leaveConferenced();
  void none() {}

  // Runs the exit action of the state left, reports the new state on the line, then runs its entry action.
  void setState(StateId next);
  bool invalid();
  bool failNumber();
  std::optional<std::string> targetUrl(const std::string& text);

  // Features.
  bool sendRefer(const std::string& target, const CVXSipCallDialog* consultation);
  bool blindTransfer(const std::string& text);
  bool transferTo(CallEvent& event);
  bool referStatus(StatusMsg& response);
  bool receiveRefer(const Sptr<SipCommand>& request);
  void receivedNotify(SipCommand& notify);
  bool placeReferCall(CallEvent& event);
  bool referCallEnded(int code, const std::string& reason);
  bool forward(const std::string& text);
  bool setMediaMode(CallEvent& event);
  bool updateCall();
  bool updateStatus(StatusMsg& response);
  void receiveReInvite(SipCommand& request);
  bool acceptReplaces(CallEvent& event);
  void noteRemoteContact(const SipMsg& msg);
  bool addToConference(CallEvent& event);
  bool joinsConference(bool byBye) const;
  void prepareInDialog(SipCommand& request);
  bool resendAnswered(Sptr<SipCommand>& request, StatusMsg& response, bool& tried);
  void addFeatureHeaders(SipMsg& msg);
  Data localTag() const;
  Data remoteTag() const;
  Data ourUrlText() const;

  // Placing and receiving.
  bool placeCall(const std::string& text);
  bool dial(const std::string& digits);
  bool sendInvite();
  bool receiveInvite(CallEvent& event);
  bool handleInviteStatus(StatusMsg& response);
  void sendAck(StatusMsg& response);
  void cancel();
  void sendBye();
  void addContact(SipMsg& msg);
  Sptr<SipMsg> byeBase();
  void setOurVia(SipCommand& request);
  void answerRequest(SipCommand& request, int code, const std::string& reason = {});
  void receivedBye(SipCommand& bye);
  void receivedInfo(SipCommand& info);
  void sendDigits(const std::string& digits);
  void sendNextDigit();
  void sendInfo(const std::string& contentType, const std::string& content);
  void nextTransaction();
  void stopKeepAlive();
  void startKeepAlive();
  void sendKeepAlive();
  std::int32_t nextCSeq();

  // Media.
  void openMedia();
  void releaseMedia();
  bool applySdp(const SipMsg& msg, bool peerOffer = false);
  void applyDirection();
  Data localSdp(const SdpSession* offer, bool update = false);
  std::vector<call::SdpCoder> ourCoders() const;
  void startMedia();
  bool applySrtp();
  void renewKeys(const SdpSession* offer);
  bool refusesPlainOffer(const SipMsg& invite);
  void stopMedia();

  CallDialogHost& host_;
  IVXSIPNotify& notify_;
  const CallSettings settings_;
  const std::uint64_t id_;
  const TimerStarter startTimer_;
  const StreamCallback streamReports_;
  int line_;
  int account_ = 0;
  StateId state_ = kIdle;
  bool started_ = false;

  Sptr<SipCommand> invite_;      // the call's INVITE, sent or received
  Sptr<StatusMsg> lastResponse_;  // the last response sent to a received INVITE
  Sptr<SipCommand> cancel_;
  Sptr<SipCommand> bye_;          // our BYE until its final answer
  Sptr<StatusMsg> ok_;            // the 200 of an outgoing call
  Sptr<SipCommand> reInvite_;     // the peer's re-INVITE waiting for its ACK
  bool incoming_ = false;
  std::int32_t flags_ = 0;
  tMediaType mediaType_ = MEDIATYPE_AUDIO;
  std::string dialled_;
  std::string digitsToSend_;   // digits of Dial still to send, one at a time
  bool digitSounding_ = false;  // the last digit sent still sounds, or its pause runs
  std::int32_t reasonCode_ = 0;
  std::string reasonText_;
  std::string remoteName_;
  int resends_ = 0;
  bool ringingSent_ = false;
  bool mediaStarted_ = false;
  bool remoteMedia_ = false;
  bool inviteFinalSeen_ = false;
  bool cancelFinalSeen_ = false;
  bool remoteSdpSeen_ = false;
  std::int32_t localCSeq_ = 0;
  std::uint32_t sdpSessionId_ = 0;
  std::uint32_t sdpVersion_ = 0;
  tMediaMode remoteMode_ = MEDIAMODE_SENDRCVE;
  call::RemoteMedia remote_;
  std::vector<call::SdesKey> localKeys_;  // ours in the last offer or answer we wrote
  bool plainRefused_ = false;              // the last remote SDP had no key while encryption is required
  tMediaMode audioMode_ = MEDIAMODE_SENDRCVE;  // the call's audio direction, asked by the host or the peer

  // Transfers and updates.
  Sptr<SipCommand> refer_;          // our REFER until its final answer
  bool referAuthTried_ = false;
  Sptr<SipCommand> referReceived_;  // the peer's REFER whose outcome our NOTIFYs report
  std::uint64_t referredCall_ = 0;  // the call placed for that REFER
  std::uint64_t referrer_ = 0;      // for a call placed for a REFER: the dialog that received it
  Data replacing_;                  // the Replaces value that REFER asked the call to carry
  Sptr<SipCommand> update_;         // our re-INVITE until its final answer
  bool updateAuthTried_ = false;
  std::optional<SdpSession> remoteOffer_;  // the last remote SDP applied

  // Server conferences.
  bool remoteIsFocus_ = false;       // the peer's latest Contact carries "isfocus"
  bool onceFocus_ = false;           // the call was once connected to a focus
  std::string focusUri_;             // the focus's Contact URL
  std::int32_t conferenceLine_ = -1;
  std::uint64_t joining_ = 0;        // the conference call our REFER moves the peer into
  bool joinAccepted_ = false;        // the peer accepted that REFER
  std::uint64_t conference_ = 0;     // while CONFERENCED: the conference call it is attached to

  CVXStm* stream_ = nullptr;
  CVXStmRtp* rtp_ = nullptr;
  bool inputUser_ = false;
  bool outputUser_ = false;
  bool sending_ = false;
  bool receiving_ = false;

  VXDigitMap digitMap_;
  TimeOuts timeOuts_;  // digit, ending, keep-alive, next digit, in Timer order
  VXTimeOut& timeOut(Timer timer) { return *timeOuts_[static_cast<int>(timer)]; }
};

}  // namespace vx
