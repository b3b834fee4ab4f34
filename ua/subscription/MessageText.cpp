#include "ua/subscription/MessageText.hpp"

#include "sip/header/HeaderText.hpp"

namespace vx {
namespace {

Data latin1ToUtf8(std::string_view text) {
  Data out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

bool isUtf8Name(std::string_view charset) {
  return charset.empty() || Data::equalsNoCase(charset, "utf-8") || Data::equalsNoCase(charset, "utf8") ||
         Data::equalsNoCase(charset, "us-ascii");
}

}  // namespace

Data messageToWire(const Data& text) { return detail::asUtf8(text.view()); }

Data messageFromWire(const Data& body, const Data& charset) {
  std::string_view name = charset.view();
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (isUtf8Name(name) && detail::isValidUtf8(body.view())) return body;
  return latin1ToUtf8(body.view());
}

}  // namespace vx
