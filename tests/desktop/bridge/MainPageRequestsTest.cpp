// The requests the program makes into the main page, and the exported billing data.
#include <gtest/gtest.h>

#include "desktop/core/bridge/ExportedData.hpp"
#include "desktop/core/bridge/InvokeParser.hpp"
#include "desktop/core/bridge/MainPageRequests.hpp"

namespace vx::bridge {
namespace {

// Each builder must produce exactly these bytes. Booleans go out as the numbers 1 and 0. A builder
// with no arguments still writes an empty arguments element, except closeRequest, which leaves it
// out.
TEST(MainPageRequests, WrittenAsThePageReadsThem) {
  struct Case {
    std::string request;
    const char* expected;
  };
  const Case cases[] = {
      {closeRequest(), "<invoke name=\"onClose\"></invoke>"},
      {flexOnCloseRequest("vmBilling"),
       "<invoke name=\"flexOnClose\"><arguments><string>vmBilling</string></arguments></invoke>"},
      {toolBarModeRequest(true), "<invoke name=\"onToolBarMode\"><arguments><number>1</number></arguments></invoke>"},
      {toolBarModeRequest(false), "<invoke name=\"onToolBarMode\"><arguments><number>0</number></arguments></invoke>"},
      {desktopCredentialsRequest("alice", "pw"),
       "<invoke name=\"desktopCredentials\"><arguments><string>alice</string><string>pw</string></arguments></invoke>"},
      {desktopLoginRequest(), "<invoke name=\"desktopLogin\"><arguments></arguments></invoke>"},
      {awayModeRequest(true), "<invoke name=\"setAwayMode\"><arguments><number>1</number></arguments></invoke>"},
      {awayModeRequest(false), "<invoke name=\"setAwayMode\"><arguments><number>0</number></arguments></invoke>"},
  };
  // Compared as strings rather than parsed, so attribute order and the choice of self-closing
  // forms are fixed too.
  for (const Case& c : cases) EXPECT_EQ(c.request, c.expected);
}

// A password may hold anything; it must reach the page's form as it is, and nothing else may.
TEST(MainPageRequests, CredentialsAndCardNamesArriveUnchanged) {
  const std::string user = "al<ice>&co";
  const std::string password = "p\"w'</string><string>x";
  // The password holds a closing string tag followed by an opening one; left unescaped, it would
  // become a third argument, so the count of two is the real check.
  std::optional<InvokeRequest> r = parseInvoke(desktopCredentialsRequest(user, password));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->arguments.size(), 2u);
  EXPECT_EQ(r->arguments[0].text(), user);
  EXPECT_EQ(r->arguments[1].text(), password);

  // The card name tries to close the invoke and begin another one. The name must still be
  // flexOnClose, and the whole card name must stay one argument.
  r = parseInvoke(flexOnCloseRequest("card\"></invoke><invoke name=\"closeMainWindow"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->name, "flexOnClose");
  ASSERT_EQ(r->arguments.size(), 1u);
  EXPECT_EQ(r->arguments[0].text(), "card\"></invoke><invoke name=\"closeMainWindow");
}

// Decoding stops at the first '=' or at any character outside the standard alphabet and returns
// what was decoded so far, with no error. "QUJD=REVG" gives only the bytes before the '=', and a
// newline or '*' ends it the same way. '-' and '_' are not in the alphabet, so "aGk-_w" yields
// just "hi". Zero and high bytes come through, so the result is binary.
TEST(ExportedData, DecodesStandardBase64UpToTheFirstPadOrStrangeCharacter) {
  struct Case {
    const char* base64;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QUJDREVG", "ABCDEF"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QUJD=REVG", "ABC"},
      {"QUJD\nREVG", "ABC"},
      {"QUJD*REVG", "ABC"},
      {"//79", std::string("\xff\xfe\xfd")},
      {"AAEC", std::string("\x00\x01\x02", 3)},
      {"aGk-_w", "hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base64);
    EXPECT_EQ(decodeExportedData(c.base64), c.bytes);
  }
}

// The filter joins a label and a pattern with '|'. Short alphanumeric extensions pass, keeping
// their case. The empty string, path separators, a leading dot, '|', spaces and a 17-character
// extension are refused.
TEST(ExportedData, FilterAndExtensions) {
  EXPECT_EQ(exportFileFilter("csv"), "csv file (*.csv)|*.csv");
  for (const char* good : {"csv", "xls", "PDF", "7z"}) EXPECT_TRUE(isSafeExtension(good)) << good;
  for (const char* bad : {"", "c/sv", "../x", "csv|*", "a b", ".csv", "abcdefghijklmnopq"}) {
    EXPECT_FALSE(isSafeExtension(bad)) << bad;
  }
}

}  // namespace
}  // namespace vx::bridge
