#pragma once
// The desktop keyring through libsecret (the Secret Service on the session bus).
#include "desktop/core/ports/SecretStore.hpp"

namespace vx::desktop::gtk {

class LibsecretStore final : public SecretStore {
 public:
  bool store(const std::string& name, const std::string& secret) override;
  std::optional<std::string> lookup(const std::string& name) override;
};

}  // namespace vx::desktop::gtk
