#pragma once
// The checks of what a user typed into the pages, and the forms values are stored in. Typed text
// is untrusted: a number is only digits, and a text is cut to what its parameter holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vx::sheet {

// A port typed into a number field: digits only, at most 65535; nothing for anything else.
std::optional<std::uint32_t> ParsePort(const std::string& text);

// The signalling port under "Custom:": 0 or 1024 to 65535.
bool IsAcceptedSignalingPort(std::uint32_t port);

// A user agent URI the SIP stack can parse (a sip: address).
bool IsParsableSipUri(const std::string& text);

// Trailing blanks removed, then cut to `bytes` without splitting a UTF-8 character.
std::string StoredText(const std::string& text, std::size_t bytes);

}  // namespace vx::sheet
