#pragma once
// A configuration page's caption and layout from the locale module's template, with every text
// the layout names by number filled in from the current language.
#include <cstdint>
#include <string>

#include "platform/ui/SheetForm.hpp"

namespace vx {

// Fills the page's caption and layout from template `dialog` (0 audio, 4 SIP, 7 network); false
// when the module has none.
bool LoadPageLayout(std::uint32_t dialog, SheetPage* page);

// Text `id` in the current language, or the English one when the language lacks it.
std::string PageText(std::uint32_t id);

}  // namespace vx
