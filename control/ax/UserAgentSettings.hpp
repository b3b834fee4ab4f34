#pragma once
// The user agent's configuration as the control's parameter groups give it now.
#include "ua/agent/UserAgentConfig.hpp"

namespace vx {

UserAgentConfig UserAgentConfigFromParameters();

}  // namespace vx
