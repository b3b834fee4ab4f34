#pragma once
// The shell-open seam: shows a web address to the user in their browser. Only http and https
// addresses are opened, by spawning xdg-open without a shell; anything else is refused.
#include <functional>
#include <string>

#include "platform/Export.hpp"

namespace vx {

using ShellOpenBackend = std::function<bool(const std::string& url)>;

// True for an http or https address free of blanks and control bytes.
VX_EXPORT bool IsOpenableUrl(const std::string& url);

// Opens `url` when it is openable; false when refused or the opener could not start.
VX_EXPORT bool ShellOpen(const std::string& url);

// Replaces the opener (called only with openable addresses); an empty function restores xdg-open.
VX_EXPORT void SetShellOpenBackend(ShellOpenBackend backend);

}  // namespace vx
