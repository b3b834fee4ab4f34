#pragma once
// The service's version document: which version is newest, which is the oldest still allowed,
// and whether updating is mandatory.
#include <optional>
#include <string>
#include <string_view>

namespace vx::desktop {

struct VersionDocument {
  std::string latestVersion;
  std::string minimumVersion;  // the default minimum when the document names none
  std::string mandatory;       // "yes" (exactly) makes the update mandatory
  std::string url;             // kept, never followed: the installer's address is fixed
  bool isMandatory() const { return mandatory == "yes"; }
};

// Recognises "latestversion", "minversion", "mandatory" and "url" wherever they occur. An element
// takes the last piece of character data seen before its end tag, trimmed of blanks. Nothing
// when the text is not a well-formed document, so no partial values are ever used.
std::optional<VersionDocument> parseVersionDocument(std::string_view text);

// True when dotted version `a` is older than `b`: up to three numeric parts compared in order, a
// missing part counting 0. A part whose number overflows makes the answer false.
bool isOlderVersion(std::string_view a, std::string_view b);

}  // namespace vx::desktop
