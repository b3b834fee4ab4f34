#include "desktop/core/updater/VersionDocument.hpp"

#include <gtest/gtest.h>

namespace vx::desktop {
namespace {

TEST(VersionDocumentTest, ValuesAsTheServiceWritesThem) {
  struct Case {
    const char* text;
    const char* latest;
    const char* minimum;
    const char* mandatory;
    const char* url;
  };
  const Case cases[] = {
      {"<v><latestversion>2.0.3</latestversion></v>", "2.0.3", "1.9.19", "", ""},
      {"<v><latestversion>2.1</latestversion><minversion>2.0.5</minversion><mandatory>no</mandatory></v>", "2.1",
       "2.0.5", "no", ""},
      // Trimmed of blanks on both sides.
      {"<v><latestversion>  2.0.3 \t</latestversion><mandatory> yes </mandatory></v>", "2.0.3", "1.9.19", "yes",
       ""},
      // Recognised wherever they occur, the last one of a name wins.
      {"<a><b><latestversion>2.0.4</latestversion></b><latestversion>2.0.5</latestversion></a>", "2.0.5", "1.9.19",
       "", ""},
      // A value split into pieces (here by an entity) keeps only its last piece.
      {"<v><latestversion>2.0&amp;3</latestversion></v>", "3", "1.9.19", "", ""},
      // An element without text takes the last text seen before it.
      {"<v><latestversion>2.0.3</latestversion><minversion/></v>", "2.0.3", "2.0.3", "", ""},
      {"<v><url>https://elsewhere.test/x</url></v>", "", "1.9.19", "", "https://elsewhere.test/x"},
  };
  for (const Case& c : cases) {
    std::optional<VersionDocument> document = parseVersionDocument(c.text);
    ASSERT_TRUE(document) << c.text;
    EXPECT_EQ(document->latestVersion, c.latest) << c.text;
    EXPECT_EQ(document->minimumVersion, c.minimum) << c.text;
    EXPECT_EQ(document->mandatory, c.mandatory) << c.text;
    EXPECT_EQ(document->url, c.url) << c.text;
  }
}

TEST(VersionDocumentTest, OnlyExactlyYesIsMandatory) {
  for (const char* value : {"Yes", "YES", "yes please", "y", "1", "true", ""}) {
    auto document = parseVersionDocument(std::string("<v><mandatory>") + value + "</mandatory></v>");
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->isMandatory()) << value;
  }
  EXPECT_TRUE(parseVersionDocument("<v><mandatory>\tyes </mandatory></v>")->isMandatory());
}

TEST(VersionDocumentTest, ADocumentThatIsNotWellFormedGivesNoValuesAtAll) {
  for (const char* text : {"", "<v><latestversion>9.9.9</latestversion><mandatory>yes</mandatory>",
                           "<v><latestversion>9.9.9</latestversion><mandatory>yes</mandatory></w>",
                           "<v><mandatory>yes</mandatory></v><v/>", "not xml"}) {
    EXPECT_FALSE(parseVersionDocument(text)) << text;
  }
}

TEST(VersionDocumentTest, IsOlderVersion) {
  struct Case {
    const char* a;
    const char* b;
    bool older;
  };
  const Case cases[] = {
      {"2.0.2", "2.0.3", true},
      {"2.0.3", "2.0.2", false},
      {"2.0.2", "2.0.2", false},
      {"2.0.2", "2.1", true},
      {"2.0.2", "2.0.5", true},
      {"2.0.2", "1.9.19", false},
      {"2.0.2", "10.0.0", true},       // numbers, not text
      {"2.0", "2.0.0", false},         // a missing part counts 0
      {"2.0", "2.0.1", true},
      {"2.0.2", "2.0.2.9", false},     // only three parts count
      {"2.0.2", "", false},
      {"", "0.0.1", true},
      {"2.0.2", "2.0.2x", false},      // the C conversion reads the leading digits
      {"2.0.2", " 2.0.3", true},
      {"2.0.2", "99999999999999999999.0.0", false},  // overflow: false
      {"99999999999999999999", "1", false},
      {"2.0.2", "2.0.99999999999999999999", false},
      {"2.0.2", "-1.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOlderVersion(c.a, c.b), c.older) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace vx::desktop
