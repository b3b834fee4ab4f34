#pragma once
// Numbers that come from a page: read as text the way the C library reads a double, but in
// every locale alike, and turned into the program's values only when they are in range.
#include <optional>
#include <string_view>

namespace vx::bridge {

// Leading blanks are skipped and trailing characters ignored; no digits gives 0. A value too
// large or too small for a double gives NaN, so that no range check lets it through.
double parsePageNumber(std::string_view text);

// A whole number within the page limits (fractions are truncated); nothing for NaN, infinities
// and values beyond the limits.
std::optional<int> pageInteger(double value);

// A volume from 0 to 100; nothing for anything else.
std::optional<double> pageVolume(double value);

}  // namespace vx::bridge
