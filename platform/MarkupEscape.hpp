#pragma once
// Text made safe to stand inside XML or HTML, in an element or a quoted attribute: the five
// characters with a meaning there become references. (`&#39;` rather than `&apos;`, which
// HTML before version 5 does not know.)
#include <string>
#include <string_view>

namespace vx {

inline std::string markupEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vx
