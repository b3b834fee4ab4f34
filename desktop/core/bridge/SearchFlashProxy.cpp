/*
 * Binds the search page's two close functions to one handler. It closes the registered search
 * window and tells the main page, using the search window's name both as the registry name and as
 * the name passed to flexOnClose.
 */
#include "desktop/core/bridge/SearchFlashProxy.hpp"

#include "desktop/core/bridge/BridgeDefaults.hpp"
#include "desktop/core/bridge/SecondaryWindow.hpp"

namespace vx::bridge {
namespace {

void closeSearch(BridgeCall& call) { closeSecondaryWindow(call.context(), kSearchWindow, kSearchWindow); }

constexpr BridgeFunction kSearch[] = {
    {"searchCloseSearch", closeSearch},
    {"onClose", closeSearch},
};

}  // namespace

std::span<const BridgeFunction> searchFunctions() { return kSearch; }

}  // namespace vx::bridge
