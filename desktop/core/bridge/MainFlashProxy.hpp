#pragma once
// The functions of the main page, looked up after the common ones.
#include <span>

#include "desktop/core/bridge/FlashProxy.hpp"

namespace vx::bridge {

std::span<const BridgeFunction> mainFunctions();

}  // namespace vx::bridge
