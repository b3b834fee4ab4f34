#pragma once
// The desktop's keyring (a Secret Service on the session bus), when one answers.
#include <optional>
#include <string>

namespace vx::desktop {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // False when no keyring answers; the caller keeps its own fallback then.
  virtual bool store(const std::string& name, const std::string& secret) = 0;
  // Nothing when no keyring answers or it holds no such item.
  virtual std::optional<std::string> lookup(const std::string& name) = 0;
};

}  // namespace vx::desktop
