#pragma once
// Shows the configuration sheet on a page through the UI seam: a GTK sheet on a display,
// otherwise headless (scripted answers, or cancelled at once as a user closing it would).
#include <cstdint>
#include <string>

#include "control/sheet/ConfigurationCallback.hpp"

namespace vx {

enum class SheetResult { Ok, Cancelled };

using ConfigurationSheetRunner = SheetResult (*)(std::int32_t page, const std::string& title);

SheetResult RunConfigurationSheet(std::int32_t page, const std::string& title, ConfigurationCallback callback);
// Replaces the sheet (tests); null restores the real one.
void SetConfigurationSheetRunner(ConfigurationSheetRunner runner);

}  // namespace vx
