#pragma once
// The SIP page: the user agent's name and URI, the signalling port, the registration account and
// its live state, the hidden outbound proxy and the version.
#include "control/sheet/ConfigurationPage.hpp"

namespace vx {

class CVXSIPCfg final : public ConfigurationPage {
 public:
  enum Id : int {
    kName = 1104,
    kUri = 1102,
    kPortAutomatic = 1109,
    kPortCustom = 1110,
    kPort = 1103,
    kRegistrationUser = 1106,
    kRegistrationPassword = 1107,
    kStatus = 1108,
    kProxyAddress = 1105,
    kVersion = 3304,
  };

  explicit CVXSIPCfg(SheetServices& services);

  void Open() override;
  std::optional<std::string> Check() override;
  void Save() override;
  void Changed(int id) override;
  void Tick() override;

 protected:
  void Activated() override { Tick(); }
};

}  // namespace vx
