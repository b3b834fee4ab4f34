#pragma once
// Opening and closing the secondary windows (search, billing, contact cards) from a page.
#include <string>

#include "desktop/core/bridge/FlashProxy.hpp"

namespace vx::bridge {

enum class SecondaryKind { Search, Billing, ContactCard };

// Beside the main frame: on its left when the work area has room there, else on its right.
// Cards cascade by `shift` steps, outward and down. A window that would leave the work area is
// moved back inside it, over the frame if it must, so its own Close can always be reached.
Rect placeSecondaryWindow(const Rect& mainFrame, const Rect& workArea, int width, int height, SecondaryKind kind,
                          int shift);

// Brings an open window forward, or creates it; a size that is not positive opens nothing.
void openSecondaryWindow(BridgeCall& call, SecondaryKind kind, const std::string& cardId, int width, int height,
                         int shift);

// Tells the main page which window goes (`pageName`), then closes the registered window `name`.
// A window that is not open is left alone.
void closeSecondaryWindow(BridgeContext& context, const std::string& name, const std::string& pageName);

std::string cardWindowName(const std::string& cardId);

}  // namespace vx::bridge
