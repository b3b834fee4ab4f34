#pragma once
// Local pages of the data folder, with their texts filled in from the string table: a page
// writes {{number}} where the text of that number goes.
#include <optional>
#include <string>

#include "desktop/core/strings/StringTable.hpp"

namespace vx::desktop {

// Nothing when the page cannot be read. Texts are HTML-escaped; an unknown number stays empty.
std::optional<std::string> renderLocalPage(const std::string& folder, const std::string& name,
                                           const StringTable& strings);

}  // namespace vx::desktop
