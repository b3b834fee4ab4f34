#pragma once
// The classes an installed package registered for every user: a read-only hive file beside the
// installed libraries, written by the package and removed with it. A user's own registration
// (HKEY_CLASSES_ROOT in the user's registry) wins over it.
#include <string>

#include "platform/Export.hpp"
#include "platform/win32/Types.hpp"

namespace vx {

// The folder of the system hive: $VX_SYSTEM_REGISTRY_DIR, else the one the build installs to.
VX_EXPORT std::string systemRegistryDirectory();

// The text value `name` of `subKey` among the classes: the user's registry first, then the
// system hive. ERROR_FILE_NOT_FOUND when neither has it.
VX_EXPORT LONG ClassesGetString(const std::string& subKey, const std::string& name, std::string* value);

}  // namespace vx
