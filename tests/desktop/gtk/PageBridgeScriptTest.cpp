// The program's calls into the page travel as a JavaScript string literal: whatever the invoke
// XML holds, the literal stays one string, on one line, and cannot end the script around it.
#include "desktop/gtk/PageBridgeScript.hpp"

#include <gtest/gtest.h>

namespace vx::desktop::gtk {
namespace {

struct LiteralCase {
  const char* text;
  const char* literal;
};

TEST(JavaScriptString, EscapesEverythingThatCouldEndTheStringOrTheLine) {
  const LiteralCase cases[] = {
      {"", "\"\""},
      {"plain é ✆", "\"plain é ✆\""},
      {"a\"b", "\"a\\u0022b\""},
      {"back\\slash", "\"back\\u005cslash\""},
      {"line\nbreak\r\ttab", "\"line\\u000abreak\\u000d\\u0009tab\""},
      {"</script><!--", "\"\\u003c/script\\u003e\\u003c!--\""},
      {"sep\xE2\x80\xA8" "and\xE2\x80\xA9", "\"sep\\u2028and\\u2029\""},
      {"'single'", "\"'single'\""},
      {"\x7F", "\"\\u007f\""},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(javaScriptString(c.text), c.literal);
  }
}

TEST(JavaScriptString, ANulByteCannotCutTheLiteralShort) {
  EXPECT_EQ(javaScriptString(std::string_view("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(PageBridgeScript, CarriesTheSecretAndTheHandlerName) {
  std::string script = pageBridgeScript("0123abcd");
  EXPECT_NE(script.find("const secret = '0123abcd';"), std::string::npos);
  EXPECT_NE(script.find(std::string("handlers['") + kBridgeHandlerName + "']"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos) << "every placeholder is filled";
}

}  // namespace
}  // namespace vx::desktop::gtk
