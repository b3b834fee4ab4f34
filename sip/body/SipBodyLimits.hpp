#pragma once
// Defaults and bounds of message bodies.
#include <cstddef>
#include <string_view>

namespace vx {

// A body that first holds two parts takes this boundary, numbered on from 1; a higher number is
// used only when a part holds a line that the first would end early.
inline constexpr std::string_view kBoundaryPrefix = "unique-boundary-";
// Parts read from one multipart body; a peer sending more cannot make us hold more.
inline constexpr std::size_t kMaxBodyParts = 64;

}  // namespace vx
