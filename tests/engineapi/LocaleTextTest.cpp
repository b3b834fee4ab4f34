// Texts with arguments: every placeholder of every text is filled where the text is shown, and
// every place in the sources that looks a text up hands it the arguments it takes.
#include "engineapi/LocaleText.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "locale/Language.hpp"
#include "locale/VXLocale.hpp"
#include "locale/detail/Placeholders.hpp"

namespace vx {
namespace {

constexpr std::uint32_t kLastId = 2200;  // beyond the highest text id in use
constexpr std::uint32_t kMaxUnits = 512;

// How many arguments the text of `id` takes in the current language; nothing without a text.
std::optional<std::size_t> placeholderCount(std::uint32_t id) {
  char16_t buffer[kMaxUnits + 1] = {};
  if (VXLocaleGetString(id, buffer, kMaxUnits) != locale::kLocaleSuccess) return std::nullopt;
  std::vector<locale::detail::Placeholder> placeholders;
  std::string error;
  EXPECT_TRUE(locale::detail::ParsePlaceholders(buffer, &placeholders, &error)) << id << ": " << error;
  return placeholders.size();
}

class LocaleTextTest : public ::testing::Test {
 protected:
  void TearDown() override { VXLocaleSetLanguage(LANGUAGE_ENGLISH); }
};

TEST_F(LocaleTextTest, EveryPlaceholderOfEveryTextIsFilledInEveryLanguage) {
  int withArguments = 0;
  for (const locale::LanguageInfo& language : locale::kLanguages) {
    ASSERT_EQ(VXLocaleSetLanguage(language.language), locale::kLocaleSuccess);
    for (std::uint32_t id = 1; id <= kLastId; ++id) {
      std::optional<std::size_t> count = placeholderCount(id);
      if (!count || *count == 0) continue;
      ++withArguments;
      std::vector<std::string> arguments;
      for (std::size_t i = 0; i < *count; ++i) arguments.push_back("<" + std::to_string(i) + ">");
      std::string filled = *count == 1 ? LocaleString(id, {arguments[0]})
                           : *count == 2 ? LocaleString(id, {arguments[0], arguments[1]})
                                         : LocaleString(id, {arguments[0], arguments[1], arguments[2]});
      ASSERT_LE(*count, 3u) << id;
      EXPECT_EQ(filled.find('%'), std::string::npos) << language.fileStem << " " << id << ": " << filled;
      std::size_t at = 0;
      for (const std::string& argument : arguments) {
        at = filled.find(argument, at);
        EXPECT_NE(at, std::string::npos) << language.fileStem << " " << id << " lacks " << argument << ": " << filled;
      }
      // A caller that forgot an argument still shows no placeholder.
      std::string short_ = LocaleString(id);
      EXPECT_EQ(short_.find('%'), std::string::npos) << language.fileStem << " " << id << ": " << short_;
    }
  }
  EXPECT_GT(withArguments, 6 * 40) << "the texts with arguments were not found";
}

TEST_F(LocaleTextTest, TextIsDataNotAFormat) {
  // The text with a percent sign of its own and an argument that looks like a format.
  EXPECT_EQ(LocaleString(71, {"%s%n%d"}), "%s%n%d Initialization");
  EXPECT_EQ(LocaleString(25, {"5060", "Phone"}),
            "The signaling port(5060) is already in use by an other application. Either quit the other application "
            "or configure Phone to use another port.");
  EXPECT_EQ(LocaleString(2, {"extra"}), "The supplied values are invalid.");
  EXPECT_EQ(LocaleString(999999), "");
}

// --- Every look-up in the sources ---

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::pair<std::filesystem::path, std::string>> productSources() {
  std::vector<std::pair<std::filesystem::path, std::string>> sources;
  for (const char* folder : {"engineapi", "params", "control", "ua", "transport", "media", "runtime", "tools"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(VX_SOURCE_DIR) / folder)) {
      std::string extension = entry.path().extension().string();
      if (extension == ".cpp" || extension == ".hpp") sources.emplace_back(entry.path(), readFile(entry.path()));
    }
  }
  return sources;
}

std::size_t argumentCount(const std::string& list) {
  if (list.find_first_not_of(" \n") == std::string::npos) return 0;
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1;
}

TEST_F(LocaleTextTest, EveryLookUpInTheSourcesPassesTheArgumentsItsTextTakes) {
  auto sources = productSources();
  // The text ids by constant name.
  std::map<std::string, std::uint32_t> ids;
  const std::regex constant(R"((kText\w+)\s*=\s*(\d+);)");
  for (const auto& [path, text] : sources) {
    for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it) {
      std::uint32_t id = static_cast<std::uint32_t>(std::stoul((*it)[2]));
      auto [known, added] = ids.emplace((*it)[1], id);
      EXPECT_EQ(known->second, id) << (*it)[1] << " names two texts";
    }
  }
  ASSERT_GT(ids.size(), 40u);
  // A look-up with the arguments in braces, the control's SetError with a text id (no arguments),
  // and the members whose failure box has the product in its caption (one).
  const std::regex lookUp(R"(LocaleString\(\s*(?:\w+::)*(kText\w+)\s*(?:,\s*\{([^}]*)\})?\s*\))");
  const std::regex setError(R"(SetError\(\s*\w+\s*,\s*(?:\w+::)*(kText\w+)\s*\))");
  const std::regex withBox(R"(MemberWithBox\(\s*"\w+"\s*,\s*(?:\w+::)*(kText\w+))");
  int uses = 0;
  auto check = [&](const std::filesystem::path& path, const std::string& name, std::size_t given) {
    ++uses;
    auto id = ids.find(name);
    ASSERT_NE(id, ids.end()) << name << " in " << path;
    // A text the tables lack (136) shows as empty, and takes no arguments.
    std::size_t wanted = placeholderCount(id->second).value_or(0);
    EXPECT_EQ(given, wanted) << path.filename() << ": " << name << " (" << id->second << ")";
  };
  for (const auto& [path, text] : sources) {
    for (std::sregex_iterator it(text.begin(), text.end(), lookUp), end; it != end; ++it) {
      check(path, (*it)[1], argumentCount((*it)[2]));
    }
    for (std::sregex_iterator it(text.begin(), text.end(), setError), end; it != end; ++it) check(path, (*it)[1], 0);
    for (std::sregex_iterator it(text.begin(), text.end(), withBox), end; it != end; ++it) check(path, (*it)[1], 1);
  }
  EXPECT_GT(uses, 60) << "the look-ups were not found";
}

}  // namespace
}  // namespace vx
