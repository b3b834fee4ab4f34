#pragma once
// The functions of the search page, looked up after the common ones.
#include <span>

#include "desktop/core/bridge/FlashProxy.hpp"

namespace vx::bridge {

std::span<const BridgeFunction> searchFunctions();

}  // namespace vx::bridge
