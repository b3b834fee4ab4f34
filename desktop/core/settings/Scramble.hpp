#pragma once
// The reversible scrambling in which stored credentials are kept in the settings file: a fixed
// prefix, then two symbols of a 16-symbol alphabet per byte (low four bits first), each byte
// shifted by -1 at even and +1 at odd positions first.
#include <string>
#include <string_view>

namespace vx::desktop {

inline constexpr std::string_view kScrambleAlphabet = "Kd3pQz7mRx2vNc4j";
inline constexpr std::string_view kScramblePrefix = "Wt5rkkbnPu3dLq7yeGa2";

std::string ScrambleText(std::string_view text);
// The prefix is skipped unchecked. A value no longer than it, with a symbol outside the
// alphabet or with an odd symbol left over reads as empty: it is not a value we wrote.
std::string UnscrambleText(std::string_view stored);

}  // namespace vx::desktop
