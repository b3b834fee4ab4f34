/*
 * Reads a page file from the data folder and copies it out with each {{number}} placeholder
 * replaced by the HTML-escaped string-table text of that number.
 */
#include "desktop/core/app/LocalPage.hpp"

#include <fstream>
#include <sstream>

#include "desktop/core/text/Numbers.hpp"
#include "platform/MarkupEscape.hpp"

namespace vx::desktop {

namespace {

// A local page is a small file of ours; anything bigger is not one.
constexpr std::streamoff kMaxPageBytes = 256 * 1024;

}  // namespace

std::optional<std::string> renderLocalPage(const std::string& folder, const std::string& name,
                                           const StringTable& strings) {
  std::ifstream in(folder + "/" + name, std::ios::binary | std::ios::ate);
  // Opened at its end, so tellg gives the file's size; a page over the limit counts as unreadable.
  if (!in || in.tellg() > kMaxPageBytes) return std::nullopt;
  in.seekg(0);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string page = buffer.str();
  std::string out;
  std::size_t at = 0;
  while (true) {
    std::size_t open = page.find("{{", at);
    std::size_t close = open == std::string::npos ? open : page.find("}}", open + 2);
    // Scanning stops when no complete pair remains, so an unclosed "{{" and all text after it are
    // copied as they stand.
    if (close == std::string::npos) break;
    out.append(page, at, open - at);
    // For "a{{3}}b", "a" is kept, "3" selects text 3, and scanning resumes at "b"; when parseInt
    // yields nothing, the placeholder leaves no text.
    std::optional<long long> id = parseInt(std::string_view(page).substr(open + 2, close - open - 2));
    if (id) out += markupEscaped(strings.text(static_cast<int>(*id)));
    at = close + 2;
  }
  out.append(page, at);
  return out;
}

}  // namespace vx::desktop
