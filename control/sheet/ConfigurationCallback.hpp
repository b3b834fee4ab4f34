#pragma once
// How the sheet and its pages ask the control for live state: a code and a data pointer, true
// when the answer is valid (false whenever the control is not initialized).
#include <cstdint>
#include <functional>

#include "ua/agent/NetworkStatus.hpp"

namespace vx {

using ConfigurationCallback = std::function<bool(int code, void* data)>;

}  // namespace vx
