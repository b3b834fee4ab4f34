#pragma once
// What the program calls itself.
#include <string_view>

namespace vx::desktop {

inline constexpr std::string_view kTitle = "vocarix communicator";
// With its leading blank; trimmed wherever it is shown.
inline constexpr std::string_view kVersion = " 2.0.2";
// Title and version: the crash report's caption and the base of its dump file's name.
inline constexpr std::string_view kFullName = "vocarix communicator 2.0.2";

}  // namespace vx::desktop
