#include "control/ax/SystemMonitors.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "media/network/CVXNetworkAdapter.hpp"
#include "media/power/CVXPowerManagement.hpp"

namespace vx::monitors {
namespace {

// Lock order: gRegistration before gClients. Monitor callbacks take gClients only, so the
// monitors are started and stopped without holding it (stopping waits for a callback in progress).
std::mutex gRegistration;
std::mutex gClients;
std::vector<Client> gLive;  // guarded by gClients

void onAddressChange(void*) {
  std::lock_guard guard(gClients);
  for (const Client& client : gLive) client.addressChanged(client.owner);
}

bool onPower(DWORD event, DWORD flags, void*) {
  std::lock_guard guard(gClients);
  bool allow = true;
  for (const Client& client : gLive) allow = client.power(client.owner, event, flags) && allow;
  return allow;
}

}  // namespace

void Attach(const Client& client) {
  std::lock_guard registration(gRegistration);
  bool first = false;
  {
    std::lock_guard guard(gClients);
    first = gLive.empty();
    gLive.push_back(client);
  }
  if (!first) return;
  CVXNetworkAdapter::RegisterAddressChange(onAddressChange, nullptr);
  CVXPowerManagement::PowerInitialize(onPower, nullptr, nullptr);
}

void Detach(void* owner) {
  std::lock_guard registration(gRegistration);
  bool last = false;
  {
    std::lock_guard guard(gClients);
    auto at = std::find_if(gLive.begin(), gLive.end(), [&](const Client& c) { return c.owner == owner; });
    if (at == gLive.end()) return;
    gLive.erase(at);
    last = gLive.empty();
  }
  if (!last) return;
  CVXPowerManagement::PowerShutdown();
  CVXNetworkAdapter::UnregisterAddressChange(onAddressChange);
}

}  // namespace vx::monitors
