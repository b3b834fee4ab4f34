#pragma once
// Where the desktop program's settings live and what a missing value reads as.
#include <string_view>

namespace vx::desktop {

// Under HKEY_CURRENT_USER of the registry stand-in.
inline constexpr const char* kPropertiesKey = "Software\\Ordane Communications\\vocarix communicator\\Properties";
// The name the keyring items of this program are filed under.
inline constexpr const char* kSecretSchema = "net.vocarix.Communicator";

inline constexpr int kToolbarSideLeft = 0;
inline constexpr int kToolbarSideRight = 2;
inline constexpr std::string_view kDefaultLanguage = "EN";

}  // namespace vx::desktop
