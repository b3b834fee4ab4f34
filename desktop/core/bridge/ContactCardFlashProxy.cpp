/*
 * Closes a contact card window when its page asks. Both entries check only that the identifier is
 * text and ignore its value; the window to close is named from the host window's title.
 */
#include "desktop/core/bridge/ContactCardFlashProxy.hpp"

#include "desktop/core/bridge/SecondaryWindow.hpp"

namespace vx::bridge {
namespace {

// A card is known by its window's title, whatever identifier the page passes.
void closeThisCard(BridgeCall& call) {
  // A call with no host window does nothing.
  if (!call.host()) return;
  std::string id = call.host()->title();
  closeSecondaryWindow(call.context(), cardWindowName(id), id);
}

void cardCloseCard(BridgeCall& call) {
  if (call.count() != 1) return call.fail("Wrong cardCloseCard parameter count");
  if (!call.checkArgument(call.arg(0), ArgumentType::Text, true, "cardCloseCard")) return;
  closeThisCard(call);
}

void onClose(BridgeCall& call) {
  // With no argument onClose still closes; arguments past the first are not checked.
  if (call.count() > 0 && !call.checkArgument(call.arg(0), ArgumentType::Text, true, "cardCloseCard")) return;
  closeThisCard(call);
}

constexpr BridgeFunction kContactCard[] = {
    {"cardCloseCard", cardCloseCard},
    {"onClose", onClose},
};

}  // namespace

std::span<const BridgeFunction> contactCardFunctions() { return kContactCard; }

}  // namespace vx::bridge
