#pragma once
// Billing data a page exports: base64 text in pieces, saved by the user under an extension the
// page names.
#include <string>
#include <string_view>

namespace vx::bridge {

// Standard base64; decoding stops at the first "=" or the first character outside the alphabet.
std::string decodeExportedData(std::string_view base64);

// Letters and digits only, so the extension cannot name another folder or break the filter.
bool isSafeExtension(std::string_view extension);

// The save dialog's filter: "<ext> file (*.<ext>)|*.<ext>".
std::string exportFileFilter(std::string_view extension);

}  // namespace vx::bridge
