#pragma once
// Texts the control shows, fetched by number from the locale module.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vx {

// The text in the current language as UTF-8 with its printf placeholders filled from
// `arguments` in order, each placeholder by the next argument whatever its kind ("%%" gives
// "%"); empty when the text is missing. The text is never used as a format: a translation is
// data, not code. A placeholder left without an argument is left out, so none reaches the user;
// a count that differs from the text's is logged.
std::string LocaleString(std::uint32_t id, std::initializer_list<std::string_view> arguments = {});

}  // namespace vx
