/*
 * Holds the main page's function table. Each function checks its argument count and types, posting
 * its own error box and stopping at the first fault, then acts through one of four routes: the
 * phone control in the context, which may be absent and is then skipped; the main frame; a message
 * posted to the host window; or a flag in the shared BridgeState. Most functions set no reply, so
 * the page gets an empty answer; the replies that are set are noted where they occur.
 */
#include "desktop/core/bridge/MainFlashProxy.hpp"

#include "desktop/core/bridge/BridgeDefaults.hpp"
#include "desktop/core/bridge/InvokeWriter.hpp"
#include "desktop/core/bridge/PageNumber.hpp"
#include "desktop/core/bridge/SecondaryWindow.hpp"
#include "desktop/core/phone/PhoneOperations.hpp"

namespace vx::bridge {
namespace {

using phone::PhoneOperations;

// Phone requests do nothing while there is no control.
PhoneOperations* phoneOf(BridgeCall& call) { return call.context().phone; }

// Requires the call to come from the main frame's own host window and the context to have a main
// frame, so another window cannot close, hide or centre it.
bool fromMainFrame(BridgeCall& call) { return call.host() && call.host()->isMainFrame() && call.context().mainFrame; }

// With no host window the message is dropped.
void postToHost(BridgeCall& call, HostMessage message) {
  if (call.host()) call.host()->post(message);
}

// The one-argument functions whose only message is "Wrong <name> parameter" for a wrong type
// and for any further argument, in the order the arguments are examined.
bool onlyArgumentIs(BridgeCall& call, ArgumentType type, const std::string& message) {
  // Zero arguments pass, so a caller that needs one must check the count itself. For example,
  // dial("a", "b") fails at the second argument, and dial(5) fails at the first.
  for (std::size_t i = 0; i < call.count(); ++i) {
    if (i > 0 || call.arg(i).type() != type) {
      call.fail(message);
      return false;
    }
  }
  return true;
}

// Used before any arg(i) access, since arg uses at() and throws past the end.
bool exactCount(BridgeCall& call, std::size_t count, const char* message) {
  if (call.count() == count) return true;
  call.fail(message);
  return false;
}

// Takes the card's identifier from the page and closes the window named from it, where the card
// page's own close goes by its window title.
void closeCard(BridgeCall& call) {
  if (!exactCount(call, 1, "Wrong cardCloseCard parameter count")) return;
  if (!call.checkArgument(call.arg(0), ArgumentType::Text, true, "closeCard")) return;
  const std::string& id = call.arg(0).text();
  closeSecondaryWindow(call.context(), cardWindowName(id), id);
}

void logOut(BridgeCall& call) { postToHost(call, HostMessage::LogOut); }
void logIn(BridgeCall& call) { postToHost(call, HostMessage::LogIn); }
void isSPMSupported(BridgeCall& call) { call.reply(kReplyTrue); }

void enableSIPClient(BridgeCall& call) {
  std::string values[4];
  // Up to four texts are taken; the ones missing stay empty, and a fifth argument or a non-text
  // argument fails before anything changes.
  for (std::size_t i = 0; i < call.count(); ++i) {
    if (i >= std::size(values) || call.arg(i).type() != ArgumentType::Text) {
      return call.fail("Wrong enableSIPClient parameter");
    }
    values[i] = call.arg(i).text();
  }
  if (PhoneOperations* p = phoneOf(call)) {
    p->setAccount({values[0], values[1], values[2], values[3]});
    p->enable();
  }
  // The flag is set and "ok" replied even when there is no phone control.
  call.context().state.sipClientEnabled = true;
  call.reply(kReplyOk);
}

// Arguments are ignored and no reply is set.
void disableSIPClient(BridgeCall& call) {
  if (PhoneOperations* p = phoneOf(call)) p->disable();
  call.context().state.sipClientEnabled = false;
}

void dtmf(BridgeCall& call) {
  for (std::size_t i = 0; i < call.count(); ++i) {
    if (i > 0) return call.fail("Wrong dtmf parameter");
    if (!call.checkArgument(call.arg(i), ArgumentType::Text, true, "dtmf")) return;
  }
  PhoneOperations* p = phoneOf(call);
  // With no argument, or an empty text, the check passes but nothing is sent.
  if (p && call.count() == 1 && !call.arg(0).text().empty()) p->dtmf(kLine, call.arg(0).text());
}

void dial(BridgeCall& call) {
  if (!onlyArgumentIs(call, ArgumentType::Text, "Wrong dial parameter")) return;
  PhoneOperations* p = phoneOf(call);
  if (p && call.count() == 1 && !call.arg(0).text().empty()) p->dial(kLine, call.arg(0).text());
}

void hangup(BridgeCall& call) {
  // Always hangs up kLine; any arguments are ignored.
  if (PhoneOperations* p = phoneOf(call)) p->hangup(kLine, 0, "");
}

void answer(BridgeCall& call) {
  if (PhoneOperations* p = phoneOf(call)) p->answer(kLine);
}

// With no argument there is nothing to hold or resume, so that is a wrong parameter too.
void hold(BridgeCall& call) {
  if (call.count() == 0) return call.fail("Wrong hold parameter");
  if (!onlyArgumentIs(call, ArgumentType::Boolean, "Wrong hold parameter")) return;
  // onlyArgumentIs passed with at least one argument, so arg(0) exists and is a boolean.
  if (PhoneOperations* p = phoneOf(call)) p->hold(kLine, call.arg(0).boolean());
}

void setSpeakersVolume(BridgeCall& call) {
  // Only a missing argument gets the count message; extra arguments get the parameter message from
  // onlyArgumentIs.
  if (call.count() == 0) return call.fail("Wrong setSpeakersVolume parameter count");
  if (!onlyArgumentIs(call, ArgumentType::Number, "Wrong setSpeakersVolume parameter")) return;
  // A number that pageVolume will not take gives the same message as a wrong type.
  std::optional<double> volume = pageVolume(call.arg(0).number());
  if (!volume) return call.fail("Wrong setSpeakersVolume parameter");
  if (PhoneOperations* p = phoneOf(call)) p->setSpeakerLevel(*volume);
}

void setMicroVolume(BridgeCall& call) {
  if (!exactCount(call, 1, "Wrong setMicroVolume parameter count")) return;
  std::optional<double> volume;
  // A wrong type leaves volume empty, so type and value faults share one message.
  if (call.arg(0).type() == ArgumentType::Number) volume = pageVolume(call.arg(0).number());
  if (!volume) return call.fail("Wrong setMicroVolume parameter");
  if (PhoneOperations* p = phoneOf(call)) p->setMicroLevel(*volume);
}

void micro(BridgeCall& call) {
  if (!exactCount(call, 1, "Wrong Micro parameter count")) return;
  if (call.arg(0).type() != ArgumentType::Boolean) return call.fail("Wrong Micro parameter");
  if (PhoneOperations* p = phoneOf(call)) p->setMicro(kLine, call.arg(0).boolean());
}

void speakers(BridgeCall& call) {
  if (!exactCount(call, 1, "Wrong Speakers parameter count")) return;
  if (call.arg(0).type() != ArgumentType::Boolean) return call.fail("Wrong Speakers parameter");
  if (PhoneOperations* p = phoneOf(call)) p->setSpeakers(kLine, call.arg(0).boolean());
}

// The lists are answered whether or not the page asked for a reply.
template <std::vector<std::string> (PhoneOperations::*List)()>
void replyList(BridgeCall& call) {
  // Without a phone control the reply is an empty "<array></array>".
  InvokeArguments values;
  if (PhoneOperations* p = phoneOf(call)) {
    for (std::string& name : (p->*List)()) values.push_back(InvokeArgument::Text(std::move(name)));
  }
  call.replyAlways(buildResultXMLArrayString(values));
}

void setSoundSetting(BridgeCall& call) {
  constexpr const char* kName = "setSoundSettings";
  // Six arguments: two booleans, then four integers at positions 2 to 5. The messages use kName,
  // not the table's name for the function.
  if (!exactCount(call, 6, "Wrong setSoundSettings parameter count")) return;
  if (!call.checkArgument(call.arg(0), ArgumentType::Boolean, true, kName) ||
      !call.checkArgument(call.arg(1), ArgumentType::Boolean, true, kName)) {
    return;
  }
  int numbers[4];
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    std::optional<int> value = call.integerArgument(2 + i, kName);
    if (!value) return;
    numbers[i] = *value;
  }
  if (PhoneOperations* p = phoneOf(call)) {
    p->setSoundSettings({call.arg(0).boolean(), call.arg(1).boolean(), numbers[0], numbers[1], numbers[2], numbers[3]});
  }
  // Replied even when there is no phone control to apply the settings.
  call.reply(kReplyDone);
}

void setAudioAdapters(BridgeCall& call) {
  constexpr const char* kName = "setAudioAdapters";
  if (!exactCount(call, 2, "Wrong setAudioAdapters parameter count")) return;
  // Recording is checked before playback, so only the first faulty one is reported.
  std::optional<int> recording = call.integerArgument(0, kName);
  if (!recording) return;
  std::optional<int> playback = call.integerArgument(1, kName);
  if (!playback) return;
  if (PhoneOperations* p = phoneOf(call)) p->setAudioAdapters(*recording, *playback);
  call.reply(kReplyDone);
}

template <SecondaryKind Kind>
void openWindow(BridgeCall& call) {
  // One template serves both windows, with each window's own names in its messages.
  const char* name = Kind == SecondaryKind::Search ? "openSearch" : "openBilling";
  if (!exactCount(call, 2, Kind == SecondaryKind::Search ? "Wrong openSearch parameter count"
                                                          : "Wrong openBilling parameter count")) {
    return;
  }
  std::optional<int> width = call.integerArgument(0, name);
  if (!width) return;
  std::optional<int> height = call.integerArgument(1, name);
  if (!height) return;
  // The window gets an empty identifier and 0 as its last number.
  openSecondaryWindow(call, Kind, "", *width, *height, 0);
}

// Arguments are an identifier, then three integers. The second and third go where openWindow
// passes width and height, and the first goes last: openCard("x", 5, 300, 200) opens with 300,
// 200, 5.
void openCard(BridgeCall& call) {
  constexpr const char* kName = "openCard";
  if (!exactCount(call, 4, "Wrong openCard parameter count")) return;
  if (!call.checkArgument(call.arg(0), ArgumentType::Text, true, kName)) return;
  int numbers[3];
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    std::optional<int> value = call.integerArgument(1 + i, kName);
    if (!value) return;
    numbers[i] = *value;
  }
  openSecondaryWindow(call, SecondaryKind::ContactCard, call.arg(0).text(), numbers[1], numbers[2], numbers[0]);
}

void closeMainWindow(BridgeCall& call) {
  if (!exactCount(call, 0, "Wrong closeMainWindow parameter count")) return;
  // Also registered as "onClose"; a request from any other window is accepted and ignored.
  if (fromMainFrame(call)) call.context().mainFrame->requestExit();
}

void minimizeMainWindow(BridgeCall& call) {
  if (!exactCount(call, 0, "Wrong minimizeMainWindow parameter count")) return;
  // A docked main frame is never hidden.
  if (fromMainFrame(call) && !call.context().mainFrame->docked()) call.context().mainFrame->requestHide();
}

// Accepted and answered with nothing, so the page does not get "not implemented".
void focusMain(BridgeCall&) {}
void onConnected(BridgeCall& call) { postToHost(call, HostMessage::LoggedIn); }
void onReady(BridgeCall& call) { postToHost(call, HostMessage::MainMovieReady); }

void setBeeper(BridgeCall& call) {
  if (!exactCount(call, 1, "Wrong setBeeper parameter count")) return;
  if (call.arg(0).type() != ArgumentType::Boolean) return call.fail("Wrong setBeeper parameter");
  // Only stores the flag; nothing here sounds the beeper.
  call.context().state.beeperEnabled = call.arg(0).boolean();
}

template <void (PhoneOperations::*Operation)(const std::string&)>
void sendOn(BridgeCall& call, const char* countMessage, const char* typeMessage) {
  if (!exactCount(call, 1, countMessage)) return;
  if (call.arg(0).type() != ArgumentType::Text) return call.fail(typeMessage);
  if (PhoneOperations* p = phoneOf(call)) (p->*Operation)(call.arg(0).text());
}

void forward(BridgeCall& call) {
  sendOn<&PhoneOperations::forward>(call, "Wrong Forward parameter count", "Wrong Forward parameter");
}

void transfer(BridgeCall& call) {
  sendOn<&PhoneOperations::transfer>(call, "Wrong Transfer parameter count", "Wrong Transfer parameter");
}

// The page asks once as it loads, before the frame has its final size; only later requests count.
void centerWindow(BridgeCall& call) {
  if (!exactCount(call, 0, "Wrong centerWindow parameter count")) return;
  BridgeState& state = call.context().state;
  // The flag lives in the context's state, so the first call is swallowed and the second and later
  // ones centre the frame.
  if (!state.centreRequestSeen) {
    state.centreRequestSeen = true;
    return;
  }
  if (fromMainFrame(call)) call.context().mainFrame->centre();
}

// Names are matched whole and case-sensitively, including the "getSipclientPage()." prefix.
// "onClose" here closes the main window, while the contact card table's entry closes the card.
constexpr BridgeFunction kMain[] = {
    {"closeCard", closeCard},
    {"logOut", logOut},
    {"logIn", logIn},
    {"isSPMSupported", isSPMSupported},
    {"enableSIPClient", enableSIPClient},
    {"disableSIPClient", disableSIPClient},
    {"dtmf", dtmf},
    {"dial", dial},
    {"hangup", hangup},
    {"answer", answer},
    {"hold", hold},
    {"getSipclientPage().setSpeakersVolume", setSpeakersVolume},
    {"getSipclientPage().setMicroVolume", setMicroVolume},
    {"getSipclientPage().Micro", micro},
    {"getSipclientPage().Speakers", speakers},
    {"getAudioPlaybackAdapters", replyList<&PhoneOperations::playbackDevices>},
    {"getAudioRecordingAdapters", replyList<&PhoneOperations::recordingDevices>},
    {"getCodecs", replyList<&PhoneOperations::codecs>},
    {"getNetworkAdapters", replyList<&PhoneOperations::networkAdapters>},
    {"setSoundSetting", setSoundSetting},
    {"setAudioAdapters", setAudioAdapters},
    {"openSearch", openWindow<SecondaryKind::Search>},
    {"openBilling", openWindow<SecondaryKind::Billing>},
    {"openCard", openCard},
    {"closeMainWindow", closeMainWindow},
    {"onClose", closeMainWindow},
    {"minimizeMainWindow", minimizeMainWindow},
    {"focusMain", focusMain},
    {"onConnected", onConnected},
    {"onReady", onReady},
    {"setBeeper", setBeeper},
    {"Forward", forward},
    {"Transfer", transfer},
    {"centerWindow", centerWindow},
};

}  // namespace

std::span<const BridgeFunction> mainFunctions() { return kMain; }

}  // namespace vx::bridge
