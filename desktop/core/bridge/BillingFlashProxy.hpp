#pragma once
// The functions of the billing page, looked up after the common ones.
#include <span>

#include "desktop/core/bridge/FlashProxy.hpp"

namespace vx::bridge {

std::span<const BridgeFunction> billingFunctions();

}  // namespace vx::bridge
