/*
 * Picks one account out of the SIP record: index 0 reads the plain fields, any other index the
 * fields ending in 2, each port narrowed to 16 bits.
 */
#include "ua/agent/UserAgentConfig.hpp"

namespace vx {

AccountSettings accountSettings(const VXSIPParam& sip, int index) {
  if (index == 0) {
    return {sip.UserAgentURI, sip.UserAgentName, sip.RegistrationUser, sip.RegistrationPassword,
            static_cast<std::uint16_t>(sip.UserAgentPort)};
  }
  return {sip.UserAgentURI2, sip.UserAgentName2, sip.RegistrationUser2, sip.RegistrationPassword2,
          static_cast<std::uint16_t>(sip.UserAgentPort2)};
}

}  // namespace vx
