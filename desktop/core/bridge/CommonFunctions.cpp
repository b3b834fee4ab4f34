// The functions every page may call.
#include "desktop/core/bridge/BridgeDefaults.hpp"
#include "desktop/core/bridge/FlashProxy.hpp"
#include "desktop/core/bridge/InvokeWriter.hpp"
#include "desktop/core/bridge/PageNumber.hpp"

namespace vx::bridge {
namespace {

// Sets the drag flag. A docked main frame captures the mouse, any other window starts a move, and
// an undocked main frame does neither.
void lButtonDown(BridgeCall& call) {
  BridgeContext& c = call.context();
  c.state.dragging = true;
  if (call.host() && call.host()->isMainFrame() && c.mainFrame && c.mainFrame->docked()) c.mainFrame->captureMouse();
  if (call.host() && !call.host()->isMainFrame()) call.host()->beginMove();
}

// Only clears the flag; a captured mouse is not released here.
void lButtonUp(BridgeCall& call) { call.context().state.dragging = false; }

// At most two numbers, width and height. A size that is not positive leaves the window as it is.
void changeSize(BridgeCall& call) {
  int size[2] = {0, 0};
  for (std::size_t i = 0; i < call.count(); ++i) {
    std::optional<int> value;
    // Only the first two arguments can give a value, so a third, a non-number or a number
    // pageInteger rejects fails.
    if (i < 2 && call.arg(i).type() == ArgumentType::Number) value = pageInteger(call.arg(i).number());
    if (!value) return call.fail("Wrong changeSize parameter");
    size[i] = *value;
  }
  // For example changesize(0, 300), or a call with fewer than two numbers, returns with no reply
  // and no error.
  if (size[0] <= 0 || size[1] <= 0) return;
  if (!call.host()) return call.fail(kNoParentWindow);
  call.host()->resize(size[0], size[1]);
  call.reply(kReplyDone);
}

// Without a host window the page gets an empty string.
void thisMovieName(BridgeCall& call) { call.reply(stringReply(call.host() ? call.host()->title() : std::string())); }

void onComplete(BridgeCall& call) {
  HostWindow* host = call.host();
  if (!host) return;
  MainFrame* frame = call.context().mainFrame;
  // With window effects the host fades in through a posted message; otherwise it shows at once.
  if (frame && frame->windowEffects()) {
    host->post(HostMessage::FadeIn);
  } else {
    host->show();
  }
}

void whichBrowser(BridgeCall& call) {
  // Four fields joined by semicolons, with the generation written as a decimal integer.
  call.reply(stringReply(std::string(kBrowserName) + ";" + kVersionText + ";" + kBuildKind + ";" +
                         std::to_string(kBrowserGeneration)));
}

// Accepted and answered; the page's log lines are not kept.
void desktopLogger(BridgeCall& call) {
  constexpr const char* kName = "desktopLogger";
  constexpr ArgumentType kTypes[] = {ArgumentType::Number, ArgumentType::Text};
  for (std::size_t i = 0; i < call.count(); ++i) {
    // A third argument fails; the first two must be a number and a text, with no nulls allowed.
    if (i >= std::size(kTypes)) return call.fail("Wrong desktopLogger parameter");
    if (!call.checkArgument(call.arg(i), kTypes[i], true, kName)) return;
  }
  call.reply(kReplyDone);
}

// Both "changeBrowserSize" and "changesize" run changeSize.
constexpr BridgeFunction kCommon[] = {
    {"lButtonDown", lButtonDown},   {"lButtonUp", lButtonUp},       {"changeBrowserSize", changeSize},
    {"changesize", changeSize},     {"thisMovieName", thisMovieName}, {"onComplete", onComplete},
    {"whichBrowser", whichBrowser}, {"desktopLogger", desktopLogger},
};

}  // namespace

std::span<const BridgeFunction> commonFunctions() { return kCommon; }

}  // namespace vx::bridge
