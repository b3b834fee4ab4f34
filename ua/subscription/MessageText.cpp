/*
 * Converts instant-message text between host and wire, passing valid UTF-8 through and reading
 * anything else as Latin-1.
 */
#include "ua/subscription/MessageText.hpp"

#include "sip/data/TextCodec.hpp"
#include "sip/header/HeaderText.hpp"

namespace vx {
namespace {

// An empty charset and us-ascii count as UTF-8 names.
bool isUtf8Name(std::string_view charset) {
  return charset.empty() || Data::equalsNoCase(charset, "utf-8") || Data::equalsNoCase(charset, "utf8") ||
         Data::equalsNoCase(charset, "us-ascii");
}

}  // namespace

Data messageToWire(const Data& text) { return detail::asUtf8(text.view()); }

Data messageFromWire(const Data& body, const Data& charset) {
  std::string_view name = charset.view();
  // A quoted parameter such as "utf-8" is unquoted before the name check.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (isUtf8Name(name) && detail::isValidUtf8(body.view())) return body;
  return eightBitToUtf8(body.view());  // Latin-1 bytes are their own code points
}

}  // namespace vx
