#pragma once
// The functions of a contact card page, looked up after the common ones.
#include <span>

#include "desktop/core/bridge/FlashProxy.hpp"

namespace vx::bridge {

std::span<const BridgeFunction> contactCardFunctions();

}  // namespace vx::bridge
