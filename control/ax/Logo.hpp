#pragma once
// The service logo the host shows: cached under the user's data folder and named in the
// application parameter LogoName.
#include <optional>
#include <string>

namespace vx {

// The cache file for a logo address: the text after its last "/" ("logo.bmp" for "", "." and
// ".."), in ${XDG_DATA_HOME:-~/.local/share}/OrviMedia/softphone. Nothing for a name that
// holds a path separator.
std::optional<std::string> LogoCachePath(const std::string& urlLogo);

// When UrlLogo is set and its file is not cached yet: fetches it and keeps it only when the
// server answered 200. LogoName names the file once it is there.
void PrepareLogo();

}  // namespace vx
