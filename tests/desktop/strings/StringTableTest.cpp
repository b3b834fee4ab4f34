/*
 * Checks the language tables under the data folder given at build time. Every table must carry the
 * texts the program shows, and the language list's codes must match the table names. Unusable
 * codes must leave the table English, missing texts must fall back to English, and the local
 * no-connection page must be filled with a table's texts.
 */
#include "desktop/core/strings/StringTable.hpp"

#include <gtest/gtest.h>

#include "desktop/core/app/LocalPage.hpp"
#include "desktop/core/strings/StringIds.hpp"
#include "platform/MarkupEscape.hpp"

namespace vx::desktop {
namespace {

const std::string kData = VX_DESKTOP_DATA_DIR;

// The texts a user meets in the program as it is now: every table must carry them.
constexpr int kShownTexts[] = {strings::kError, strings::kInfo, strings::kConnectionLost,
                               strings::kConnectionRecovered, strings::kProxyRefused, strings::kSideLeft,
                               strings::kSideRight, strings::kConfiguration, 300, 301, 302, 303, 304, 305,
                               strings::kAboutCaption, strings::kAboutNotice, strings::kOk,
                               strings::kNoConnectionHeading, strings::kNoConnectionText,
                               strings::kNoConnectionRetry};

// A successful load must also report the code it was asked for.
TEST(StringTable, EveryLanguageCarriesTheTextsShown) {
  for (const char* code : {"DE", "ES", "FR", "VI", "CO"}) {
    StringTable table;
    ASSERT_TRUE(table.load(kData, code)) << code;
    EXPECT_EQ(table.code(), code);
    for (int id : kShownTexts) {
      EXPECT_TRUE(table.translates(id)) << code << " lacks " << id;
    }
  }
}

TEST(StringTable, EnglishIsCompleteAndEveryTableMirrorsIt) {
  StringTable english;
  for (int id : kShownTexts) EXPECT_FALSE(english.text(id).empty()) << id;
  // The language list's codes are the codes the tables are found by.
  for (int id = strings::kFirstLanguageName; id <= strings::kLastLanguageName; ++id) {
    // Characters 1 and 2 of each English language name, as in "(EN) English", are the code. Every
    // such code must load except EN, which has no table of its own.
    std::string code = std::string(StringTable::english(id).substr(1, 2));
    StringTable table;
    EXPECT_EQ(table.load(kData, code), code != "EN") << code;
  }
}

TEST(StringTable, CodesThatNameNoTableFallBackToEnglish) {
  // Lower case, wrong length, path pieces and a newline are all refused; the table stays English
  // and still answers with English texts.
  for (const char* code : {"EN", "XX", "de", "", "D", "DEU", "../strings/DE", "D/", "..", "D\nE"}) {
    StringTable table;
    EXPECT_FALSE(table.load(kData, code)) << code;
    EXPECT_EQ(table.code(), "EN") << code;
    EXPECT_EQ(table.text(strings::kError), "Error") << code;
  }
}

TEST(StringTable, ATextMissingFromATableReadsInEnglish) {
  StringTable french;
  ASSERT_TRUE(french.load(kData, "FR"));
  // kLogout is missing from the French table, so its English text comes back instead.
  EXPECT_EQ(french.text(strings::kError), "Erreur");
  EXPECT_EQ(french.text(strings::kLogout), "Logout...");
}

TEST(LocalPage, NoConnectionPageCarriesTheLanguagesTextsEscaped) {
  StringTable german;
  ASSERT_TRUE(german.load(kData, "DE"));
  std::optional<std::string> page = renderLocalPage(kData, "NoConnection.html", german);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("Keine Verbindung"), std::string::npos);
  // No "{{" left in the page means every placeholder was replaced.
  EXPECT_EQ(page->find("{{"), std::string::npos);
  EXPECT_EQ(markupEscaped("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
}

}  // namespace
}  // namespace vx::desktop
