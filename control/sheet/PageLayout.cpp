/*
 * Turns locale templates into page captions and layouts. PageText looks a text up in the current
 * language and falls back to the English string table when that text is empty. filled replaces
 * each {number} in a layout with that text, escaped for markup.
 */
#include "control/sheet/PageLayout.hpp"

#include <algorithm>
#include <charconv>

#include "engineapi/LocaleText.hpp"
#include "locale/Language.hpp"
#include "locale/VXLocale.hpp"
#include "locale/detail/Utf.hpp"
#include "platform/MarkupEscape.hpp"

namespace vx {
namespace {

// Entry `id` of the English string table; the current language may lack a text English has.
std::string englishText(std::uint32_t id) {
  const locale::ResourceModule* module = VXLocaleGetResourceHandle();
  // The string table is split into blocks: BlockOfId selects the block that holds id, and
  // EntryOfId gives its position inside that block.
  const locale::StringBlock* block = module ? locale::FindStringBlock(*module, locale::kEnglishWindowsId, locale::BlockOfId(id)) : nullptr;
  if (!block) return {};
  std::uint32_t at = 0;
  for (std::uint32_t entry = 0; entry < locale::kEntriesPerBlock && at < block->units; ++entry) {
    // Each entry is a length in UTF-16 units followed by that many units, so earlier entries are
    // skipped by adding their lengths.
    std::uint32_t length = block->data[at++];
    if (entry == locale::EntryOfId(id)) {
      // The length is clamped to the units left in the block, so a damaged length cannot read past
      // its end.
      return locale::detail::Utf16ToUtf8(std::u16string_view(block->data + at, std::min(length, block->units - at)));
    }
    at += length;
  }
  return {};
}

// Replaces each {ID} with that text, escaped for the builder's XML.
std::string filled(const std::string& layout) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t open; (open = layout.find('{', at)) != std::string::npos;) {
    std::size_t close = layout.find('}', open);
    std::uint32_t id = 0;
    auto [end, error] = std::from_chars(layout.data() + open + 1, layout.data() + close, id);
    out += layout.substr(at, open - at);
    // A brace without a closing brace, or without only digits before it, is copied as a literal
    // "{". Scanning then resumes just after it, so "{x}" passes through unchanged.
    if (close == std::string::npos || error != std::errc() || end != layout.data() + close) {
      out += '{';
      at = open + 1;
      continue;
    }
    // For example, "{95}" becomes text 95 with its markup characters escaped.
    out += markupEscaped(PageText(id));
    at = close + 1;
  }
  return out + layout.substr(at);
}

}  // namespace

std::string PageText(std::uint32_t id) {
  std::string text = LocaleString(id);
  // An empty text counts as missing and is looked up in English.
  return text.empty() ? englishText(id) : text;
}

bool LoadPageLayout(std::uint32_t dialog, SheetPage* page) {
  const locale::ResourceModule* module = VXLocaleGetResourceHandle();
  // The sheet's dialog number is mapped to a template id, and an id of 0 means no template.
  std::uint32_t id = VXLocaleGetDialog(dialog);
  const locale::PageTemplate* found = module && id ? locale::FindPageTemplate(*module, id) : nullptr;
  // On failure the page keeps whatever caption and layout it already had.
  if (!found) return false;
  page->caption = locale::detail::Utf16ToUtf8(found->caption);
  // A template without a layout gives an empty layout.
  page->layout = filled(found->layout ? found->layout : "");
  return true;
}

}  // namespace vx
