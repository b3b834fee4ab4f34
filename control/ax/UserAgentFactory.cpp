/*
 * Creates the SIP-engine user agent, giving it UserAgentConfigFromParameters as the function that
 * supplies its configuration.
 */
#include "control/ax/UserAgentSettings.hpp"
#include "engineapi/VXUserAgent.hpp"
#include "ua/agent/CVXSipUserAgent.hpp"

namespace vx {

std::shared_ptr<IVXUserAgent> CreateUserAgent(IVXSIPNotify* notify) {
  UserAgentOptions options;
  options.config = &UserAgentConfigFromParameters;
  return CVXSipUserAgent::Create(notify, std::move(options));
}

}  // namespace vx
