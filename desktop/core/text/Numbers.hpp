#pragma once
// Numbers as text, the same under every locale. GTK applies the user's locale at start, after
// which "%f", strtod and iostreams would write "1,5" and stop reading "1.5"; these never do.
#include <optional>
#include <string>
#include <string_view>

namespace vx::desktop {

std::string formatInt(long long value);
std::string formatDouble(double value);
// The whole text must be the number (an optional sign, digits, for doubles a '.' fraction).
std::optional<long long> parseInt(std::string_view text);
std::optional<double> parseDouble(std::string_view text);

}  // namespace vx::desktop
