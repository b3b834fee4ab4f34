#include "control/ax/ProvisioningClient.hpp"

#include "control/ax/CVXOAMP.hpp"
#include "params/CVXLoginParam.hpp"

namespace vx {

bool RunProvisioningLogin(const ProvisioningLogin& login) {
  CVXOAMP client(login.name, login.password);
  // Certificates are checked unless the login group says the server's authority is private.
  client.SetIgnoreCertificateErrors(CVXLoginParam::Instance()->IgnoreCertificateErrors != 0);
  return client.Login(login.server, login.relogin);
}

}  // namespace vx
