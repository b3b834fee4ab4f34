#include "engineapi/VXUserAgent.hpp"
#include "ua/agent/CVXSipUserAgent.hpp"

namespace vx {

std::shared_ptr<IVXUserAgent> CreateUserAgent(IVXSIPNotify* notify) { return CVXSipUserAgent::Create(notify); }

}  // namespace vx
