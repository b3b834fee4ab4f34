/*
 * Carries out the page's phone requests on the phone control through IDispatch calls by member id,
 * and turns the control's events into calls into the main page. Requests go through invoke(),
 * which shows one error box with the control's error code and text when a member fails, so chains
 * joined by && stop at the first failure. enable() configures the stored account and starts the
 * client, disable() uninitializes it and blanks the account members, and setting changes run
 * between the two. Events come through a connection-point sink holding a raw pointer back to the
 * manager, which the destructor clears before Unadvise.
 */
#include "desktop/core/phone/OrviMediaManager.hpp"

#include <algorithm>

#include "desktop/core/bridge/InvokeWriter.hpp"
#include "desktop/core/phone/PhoneDefaults.hpp"
#include "platform/com/ComObject.hpp"
#include "platform/com/ComRuntime.hpp"
#include "platform/com/ConnectionPoint.hpp"

namespace vx::phone {

using bridge::InvokeWriter;

// Receives the control's events and hands them to the manager while it is connected.
class OrviMediaManager::EventSink final : public ComObject<IDispatch> {
 public:
  explicit EventSink(OrviMediaManager* manager) : ComObject(IID_IDispatch, 0), manager_(manager) {}
  // The sink is reached only by dispatch id, so every name lookup fails.
  HRESULT GetIDsOfNames(const std::string&, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Unhandled events and events after detach() still return S_OK to the control.
  HRESULT Invoke(DISPID dispid, WORD, std::vector<Variant>& args, Variant*) override {
    if (manager_) manager_->onControlEvent(dispid, args);
    return S_OK;
  }
  // Called by the manager's destructor, so an event fired during or after teardown no longer
  // reaches the manager.
  void detach() { manager_ = nullptr; }

 private:
  OrviMediaManager* manager_;
};

namespace {

// The argument readers give 0, empty text or false for an index past the end; argumentsOf()
// already drops events too short for the indexes their handlers read.
std::int32_t intArg(const std::vector<Variant>& args, std::size_t i) {
  std::int32_t v = 0;
  if (i < args.size()) args[i].toI4(&v);
  return v;
}

std::string textArg(const std::vector<Variant>& args, std::size_t i) {
  Bstr text;
  if (i < args.size()) args[i].toBstr(&text);
  return text.value_or("");
}

bool boolArg(const std::vector<Variant>& args, std::size_t i) {
  bool v = false;
  if (i < args.size()) args[i].toBool(&v);
  return v;
}

// The arguments each handled event brings; one with fewer is ignored.
std::size_t argumentsOf(DISPID event) {
  // Example: an OnCallerId with two arguments is dropped, since its handler reads indexes 1 and 2.
  // Any other event needs at least one argument.
  switch (event) {
    case event::OnCallStateChanged: return 2;
    case event::OnCallerId: return 3;
    case event::OnRegistrationStateByAccountChanged: return 2;
    case event::OnMessagesWaiting: return 5;
    default: return 1;
  }
}

Variant text(const std::string& value) { return Variant::String(value); }

}  // namespace

std::int32_t controlLevel(double volume) { return static_cast<std::int32_t>(volume / kPageLevelMax * kControlLevelMax); }

// level / kControlLevelMax divides as double. Example: level 32767 gives 32767 / 65535 * 100 ≈
// 49.9992, then rounded to float and widened back.
double pageLevel(std::int32_t level) {
  return static_cast<double>(static_cast<float>(level / kControlLevelMax * kPageLevelMax));
}

OrviMediaManager::OrviMediaManager(ComPtr<IDispatch> control, std::string sipServer, PhoneHost& host,
                                   bridge::MovieCalls& movie, bridge::BoxPoster& boxes)
    : control_(std::move(control)), sipServer_(std::move(sipServer)), host_(host), movie_(movie), boxes_(boxes) {}

OrviMediaManager::~OrviMediaManager() {
  // Without a control nothing was connected or started, so there is nothing to undo.
  if (!control_) return;
  disable();
  if (sink_) {
    sink_->detach();
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    // The connection point is looked up again, since only the cookie was kept from
    // connectEvents().
    if (SUCCEEDED(control_->QueryInterface(IID_IConnectionPointContainer, container.putVoid())) &&
        SUCCEEDED(container->FindConnectionPoint(*parseGuid(kControlEvents), point.put()))) {
      point->Unadvise(cookie_);
    }
  }
}

ComPtr<IDispatch> OrviMediaManager::createControl() {
  ComPtr<IDispatch> control;
  std::optional<CLSID> clsid = parseGuid(kControlClsid);
  // A malformed class id and a failed creation both give a null control, which the constructor
  // accepts.
  if (!clsid || FAILED(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.putVoid()))) {
    return {};
  }
  return control;
}

bool OrviMediaManager::connectEvents() {
  // A second connection is refused while a sink exists, and a null control has no events.
  if (!control_ || sink_) return false;
  ComPtr<IConnectionPointContainer> container;
  ComPtr<IConnectionPoint> point;
  if (FAILED(control_->QueryInterface(IID_IConnectionPointContainer, container.putVoid())) ||
      FAILED(container->FindConnectionPoint(*parseGuid(kControlEvents), point.put()))) {
    return false;
  }
  // The sink gets a raw pointer to this; sink_ keeps it alive until the destructor detaches it.
  ComPtr<EventSink> sink(new EventSink(this));
  // On failure sink_ stays null, so a later connectEvents() can try again.
  if (FAILED(point->Advise(sink.get(), &cookie_))) return false;
  sink_ = sink;
  return true;
}

// --- Members, each inside the guard.

bool OrviMediaManager::invoke(DISPID member, WORD kind, std::vector<Variant> args, Variant* result) {
  // A null control fails without an error box.
  if (!control_) return false;
  if (SUCCEEDED(control_->Invoke(member, kind, args, result))) return true;
  reportControlError();
  return false;
}

bool OrviMediaManager::getInt(DISPID member, std::vector<Variant> args, std::int32_t* out) {
  Variant value;
  // *out is left as the caller set it when the member fails.
  if (!invoke(member, DISPATCH_PROPERTYGET, std::move(args), &value)) return false;
  *out = 0;
  value.toI4(out);
  return true;
}

bool OrviMediaManager::getText(DISPID member, std::vector<Variant> args, std::string* out) {
  Variant value;
  if (!invoke(member, DISPATCH_PROPERTYGET, std::move(args), &value)) return false;
  Bstr textValue;
  value.toBstr(&textValue);
  *out = textValue.value_or("");
  return true;
}

// Read straight from the control: a failure to read the error must not report itself again.
void OrviMediaManager::reportControlError() {
  // Only called with a non-null control_, as invoke() and enable() ensure. The results of the two
  // reads are not checked.
  std::vector<Variant> none;
  Variant code;
  Variant message;
  control_->Invoke(member::ErrorString, DISPATCH_PROPERTYGET, none, &message);
  control_->Invoke(member::Error, DISPATCH_PROPERTYGET, none, &code);
  std::int32_t number = 0;
  code.toI4(&number);
  Bstr textValue;
  message.toBstr(&textValue);
  // Example: code 12 with message "busy" shows "Orvi Error: 12", then "ErrorString: busy" on the
  // next line.
  boxes_.postErrorBox({"Orvi Error: " + std::to_string(number) + "\nErrorString: " + textValue.value_or(""), kErrorCaption,
                  bridge::BoxKind::Error, bridge::BoxOwner::MainFrame});
}

// Stored only; the control sees it at the next enable().
void OrviMediaManager::setAccount(PhoneAccount account) { account_ = std::move(account); }

bool OrviMediaManager::configure() {
  // Members are set in this order and the chain stops at the first refusal, which shows its own
  // box.
  return put(member::SIPUserAgentName, {text(account_.userAgentName)}) &&
         put(member::SIPUserAgentURI, {text(account_.userAgentUri)}) &&
         put(member::SIPRegistrationUser, {text(account_.registrationUser)}) &&
         put(member::SIPRegistrationPassword, {text(account_.registrationPassword)}) &&
         put(member::SIPOutboundProxy, {text(sipServer_)}) &&
         call(member::RTPPortRangeSet, {Variant::I4(kRtpPortMin), Variant::I4(kRtpPortMax)}) &&
         put(member::NetworkAdapter, {Variant::I4(kAnyNetworkAdapter)});
}

// With no user agent name the control is configured but not started, and the client stays off.
void OrviMediaManager::enable() {
  if (!control_) return;
  // A running client is stopped first, so Initialize never follows Initialize without an
  // Uninitialize between them.
  if (enabled_) disable();
  if (!configure() || account_.userAgentName.empty()) return;
  if (!call(member::Initialize, {Variant::I4(kInitFlagSignals)})) return;
  // Once started the client counts as enabled, so that a later disable stops it even when a step
  // below fails.
  enabled_ = true;
  // Initialize can succeed yet leave a code in the control's Error member; a nonzero code is shown
  // in the same kind of box as a failed member.
  std::int32_t error = 0;
  if (!getInt(member::Error, {}, &error)) return;
  if (error != 0) reportControlError();
}

// The control measures only a call's media, so the meters start when a call connects.
void OrviMediaManager::startMeters() {
  // The microphone meter starts only if the speaker meter did; both tick every kMeterIntervalMs.
  call(member::MonitorSpeakers, {Variant::I4(kMeterIntervalMs)}) && call(member::MonitorMicro, {Variant::I4(kMeterIntervalMs)});
}

void OrviMediaManager::disable() {
  // Repeated calls do nothing. enabled_ is cleared before the calls, so a failed Uninitialize
  // still counts as stopped.
  if (!enabled_) return;
  enabled_ = false;
  // The account members are blanked only after Uninitialize succeeds; account_ keeps its copy for
  // the next enable().
  call(member::Uninitialize, {}) && put(member::SIPUserAgentName, {text("")}) &&
      put(member::SIPUserAgentURI, {text("")}) && put(member::SIPRegistrationUser, {text("")}) &&
      put(member::SIPRegistrationPassword, {text("")}) && put(member::SIPOutboundProxy, {text("")});
}

void OrviMediaManager::dial(int line, const std::string& number) {
  std::int32_t state = 0;
  // Dials only on an idle line: a busy line does nothing, and so does an unreadable state, after
  // its box.
  if (!getInt(member::CallState, {Variant::I4(line)}, &state) || state != kCallStateIdle) return;
  // Call with an empty target and the no-dial-tone flag comes first; Dial sends the number only if
  // Call succeeded.
  call(member::Call, {Variant::I4(line), text(""), Variant::I4(kCallFlagDontUseDialTone), Variant::I4(kMediaTypeAudio)}) &&
      call(member::Dial, {Variant::I4(line), text(number)});
}

// Digits reuse the Dial member on the line, with no idle check.
void OrviMediaManager::dtmf(int line, const std::string& digits) { call(member::Dial, {Variant::I4(line), text(digits)}); }

void OrviMediaManager::hangup(int line, int reasonCode, const std::string& reason) {
  call(member::Drop, {Variant::I4(line), Variant::I4(reasonCode), text(reason)});
}

void OrviMediaManager::answer(int line) { call(member::Answer, {Variant::I4(line), Variant::I4(kMediaTypeAudio)}); }

void OrviMediaManager::hold(int line, bool on) {
  // Hold puts the audio into send-only mode, release into send-receive; UpdateCall follows only
  // when the mode was accepted.
  put(member::MediaMode,
      {Variant::I4(line), Variant::I4(kMediaTypeAudio), Variant::I4(on ? kMediaModeSendOnly : kMediaModeSendReceive)}) &&
      call(member::UpdateCall, {Variant::I4(line)});
}

void OrviMediaManager::setMicro(int line, bool on) { put(member::Micro, {Variant::I4(line), Variant::Bool(on)}); }

void OrviMediaManager::setSpeakers(int line, bool on) { put(member::Speakers, {Variant::I4(line), Variant::Bool(on)}); }

void OrviMediaManager::setSpeakerLevel(double volume) {
  // Example: volume 25 puts level 16383 (25 / 100 * 65535 = 16383.75, truncated).
  put(member::LevelSpeakers, {Variant::I4(controlLevel(volume))});
}

void OrviMediaManager::setMicroLevel(double volume) { put(member::LevelMicro, {Variant::I4(controlLevel(volume))}); }

std::vector<std::string> OrviMediaManager::list(DISPID countMember, DISPID nameMember) {
  std::vector<std::string> names;
  std::int32_t count = 0;
  if (!getInt(countMember, {}, &count)) return names;
  // The count is capped at kMaxListEntries; a count of 0 or less gives an empty list, and a failed
  // name read ends the list with the names read so far.
  for (std::int32_t i = 0; i < std::min(count, kMaxListEntries); ++i) {
    std::string name;
    if (!getText(nameMember, {Variant::I4(i)}, &name)) break;
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> OrviMediaManager::playbackDevices() {
  return list(member::AudioAdapterPlaybackCount, member::AudioAdapterPlaybackName);
}

std::vector<std::string> OrviMediaManager::recordingDevices() {
  return list(member::AudioAdapterRecordingCount, member::AudioAdapterRecordingName);
}

std::vector<std::string> OrviMediaManager::codecs() { return list(member::AudioCoderCount, member::AudioCoderDisplayName); }

std::vector<std::string> OrviMediaManager::networkAdapters() {
  return list(member::NetworkAdapterCount, member::NetworkAdapterName);
}

// The client is started again when it was running, even after a setting the control refused:
// one wrong value must not leave the user without a phone.
void OrviMediaManager::setSoundSettings(const SoundSettings& s) {
  bool wasEnabled = enabled_;
  // Settings are written with the client stopped; the chain stops at the first refused setting,
  // and the restart below still follows.
  disable();
  put(member::AudioUseVAD, {Variant::Bool(true)}) && put(member::AudioUseNoiseReductor, {Variant::Bool(s.noiseReduction)}) &&
      put(member::AudioCoder, {Variant::I4(s.codec)}) && put(member::NetworkAdapter, {Variant::I4(s.networkAdapter)}) &&
      put(member::AudioUseAEC, {Variant::I4(s.echoCancellation)}) && put(member::AudioUseAGC, {Variant::I4(s.gainControl)});
  // A client that was off stays off.
  if (wasEnabled) enable();
}

void OrviMediaManager::setAudioAdapters(int recording, int playback) {
  // Unlike setSoundSettings, enable() follows whether or not the client was running, so choosing
  // adapters also starts a stopped client when the account has a user agent name.
  disable();
  put(member::AudioAdapterRecording, {Variant::I4(recording)}) && put(member::AudioAdapterPlayback, {Variant::I4(playback)});
  enable();
}

void OrviMediaManager::forward(const std::string& number) { call(member::Forward, {Variant::I4(0), text(number)}); }

void OrviMediaManager::transfer(const std::string& number) {
  call(member::BlindTransfer, {Variant::I4(0), text(number)});
}

// --- Events.

void OrviMediaManager::onControlEvent(DISPID id, const std::vector<Variant>& args) {
  // An event short of arguments is dropped without an error box.
  if (args.size() < argumentsOf(id)) return;
  // Network changes are handled even while the main page is not shown; every other event needs the
  // page.
  if (id == event::OnNetworkChanged) return networkChanged(boolArg(args, 0));
  if (!host_.mainPageShown()) return;
  switch (id) {
    case event::OnCallStateChanged: return callStateChanged(intArg(args, 0), intArg(args, 1));
    case event::OnCallerId:
      // The page gets arguments 1 and 2; argument 0 is not used.
      movie_.callMovie(InvokeWriter("onIncomingCall").text(textArg(args, 1)).text(textArg(args, 2)).finish());
      return host_.callerShown();
    case event::OnMicroMeter: return meter(intArg(args, 0), member::LevelMicro, "onMicroActivity", "onMicroVolume");
    case event::OnSpeakersMeter:
      return meter(intArg(args, 0), member::LevelSpeakers, "onSpeakersActivity", "onSpeakersVolume");
    case event::OnRegistrationStateByAccountChanged: return registrationChanged(intArg(args, 1));
    case event::OnMessagesWaiting: return messagesWaiting(args);
    default: return;
  }
}

void OrviMediaManager::networkChanged(bool reinitialize) {
  // The client restarts only when the control asks for it and the host is online, reaches the
  // server and is logged in; enable() stops a running client first.
  if (host_.networkAlive() && host_.serverReachable() && reinitialize && host_.loggedIn()) enable();
}

void OrviMediaManager::callStateChanged(std::int32_t line, std::int32_t state) {
  // Every state other than offering stops the ring, so it ends as soon as the call moves on.
  if (state == kCallStateOffering) {
    host_.ringStart();
  } else {
    host_.ringStop();
  }
  // Other states go to the page with reason 0; a connected call also starts the meters.
  if (state != kCallStateDisconnected) {
    movie_.callMovie(InvokeWriter("onCallStateChanged").integer(state).integer(0).finish());
    if (state == kCallStateConnected) startMeters();
    return;
  }
  std::int32_t reason = 0;
  // If the reason cannot be read, the page hears nothing of the disconnect and callEnded() does
  // not run.
  if (!getInt(member::DisconnectReasonCode, {Variant::I4(line)}, &reason)) return;
  movie_.callMovie(InvokeWriter("onCallStateChanged").integer(state).integer(reason).finish());
  // A busy-here reason skips Drop; otherwise the line is dropped with code 0, and callEnded() runs
  // only if Drop succeeded. Example: reason 486 goes straight to callEnded().
  if (reason != kReasonBusyHere && !call(member::Drop, {Variant::I4(line), Variant::I4(0), text("")})) return;
  host_.callEnded();
}

// A meter arrives several times a second and the user asked for nothing: a control that cannot
// tell its level leaves the page's volume as it is, without an error box at every tick.
void OrviMediaManager::meter(std::int32_t level, DISPID levelMember, const char* activity, const char* volume) {
  // The event's own level is sent first, so the activity shows even when the read below fails.
  // control_ is non-null here, since events only come through a sink connected to it.
  movie_.callMovie(InvokeWriter(activity).number(pageLevel(level)).finish());
  std::vector<Variant> none;
  Variant current;
  if (FAILED(control_->Invoke(levelMember, DISPATCH_PROPERTYGET, none, &current))) return;
  std::int32_t value = 0;
  current.toI4(&value);
  // Example: a control level of 65535 reaches the page as 100.
  movie_.callMovie(InvokeWriter(volume).number(pageLevel(value)).finish());
}

// The registration of the first account is what the page shows, whichever account changed.
void OrviMediaManager::registrationChanged(std::int32_t state) {
  // The state goes to the page before any check, so it is shown even without error details.
  movie_.callMovie(InvokeWriter("onRegistrationStateChanged").integer(state).finish());
  std::int32_t code = 0;
  // Code 0 means no error to show; a failed read stops here after its box.
  if (!getInt(member::RegistrationStateErrorCode, {Variant::I4(kFirstAccount)}, &code) || code == 0) return;
  std::string details;
  if (!getText(member::RegistrationStateErrorDetails, {Variant::I4(kFirstAccount)}, &details)) return;
  movie_.callMovie(InvokeWriter("onError").integer(code).text(details).finish());
}

// The page shows how many voice messages are new, urgent or not; the other classes it does not show.
void OrviMediaManager::messagesWaiting(const std::vector<Variant>& args) {
  if (intArg(args, 0) != kMessagesWaitingVoice) return;
  // Indexes 2 and 4 are summed in 64 bits, so two large counts cannot overflow; e.g. 3 and 2 send
  // 5.
  std::int64_t unread = static_cast<std::int64_t>(intArg(args, 2)) + intArg(args, 4);
  movie_.callMovie(InvokeWriter("onMessageWaiting").integer(unread).finish());
}

bool OrviMediaManager::lineIdle(int line) {
  // Without a running client no call can be in progress, so the line counts as idle.
  if (!control_ || !enabled_) return true;
  std::int32_t state = kCallStateIdle;
  // A failed state read also counts as idle, after its error box.
  return !getInt(member::CallState, {Variant::I4(line)}, &state) || state == kCallStateIdle;
}

}  // namespace vx::phone
