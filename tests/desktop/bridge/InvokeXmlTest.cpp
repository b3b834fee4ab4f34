// The invoke XML both ways: what a page's request becomes, and that what the program writes
// arrives unchanged after parsing, whatever the texts hold.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "desktop/core/bridge/InvokeParser.hpp"
#include "desktop/core/bridge/InvokeWriter.hpp"
#include "desktop/core/bridge/PageNumber.hpp"

namespace vx::bridge {
namespace {

using A = InvokeArgument;

// Flattens parsed arguments into one string so that a whole list compares in a single EXPECT_EQ.
// Each argument becomes a tag such as T(text), N(number), B(1), B(0) or null, joined without
// separators. Numbers go through formatPageNumber, so 7 shows as N(7.000000). An empty list gives
// the empty string.
std::string show(const InvokeArguments& args) {
  std::string out;
  for (const A& a : args) {
    switch (a.type()) {
      case ArgumentType::Text: out += "T(" + a.text() + ")"; break;
      case ArgumentType::Number: out += "N(" + formatPageNumber(a.number()) + ")"; break;
      case ArgumentType::Boolean: out += a.boolean() ? "B(1)" : "B(0)"; break;
      case ArgumentType::Null: out += "null"; break;
    }
  }
  return out;
}

// One parser row: the input XML, the expected function name and reply flag, and the expected
// arguments in show() form.
struct ParseCase {
  const char* xml;
  const char* name;
  // True in the cases only where returntype="xml"; "javascript" or no attribute at all gives
  // false.
  bool replyWanted;
  const char* arguments;  // as show() writes them
};

TEST(InvokeParser, ReadsRequestsAsPagesWriteThem) {
  // In the nested row the inner number comes out before the enclosing string, which has no text of
  // its own and so becomes null. A string holding an element after some text also reads as null,
  // not as "ab". The last row has no name attribute and is accepted with an empty name rather than
  // refused.
  const ParseCase cases[] = {
      {R"(<invoke name="dial" returntype="xml"><arguments><string>123</string></arguments></invoke>)", "dial", true,
       "T(123)"},
      {R"(<invoke name="dial"><arguments><string>123</string></arguments></invoke>)", "dial", false, "T(123)"},
      {R"(<invoke name="dial" returntype="javascript"><arguments/></invoke>)", "dial", false, ""},
      // Empty strings, written either way, are null arguments.
      {R"(<invoke name="dial"><arguments><string></string><string/></arguments></invoke>)", "dial", false,
       "nullnull"},
      // An empty number adds nothing.
      {R"(<invoke name="x"><arguments><number></number><number/><number>7</number></arguments></invoke>)", "x",
       false, "N(7.000000)"},
      // Text over several lines arrives without its line breaks.
      {"<invoke name=\"x\"><arguments><string>ab\ncd\nef</string></arguments></invoke>", "x", false, "T(abcdef)"},
      // Numbers as the C library reads them: blanks first, trailing characters, no digits.
      {R"(<invoke name="x"><arguments><number>  42.5px</number><number>abc</number><number>+3</number><number>-1e2</number></arguments></invoke>)",
       "x", false, "N(42.500000)N(0.000000)N(3.000000)N(-100.000000)"},
      // A number broken over lines is one number, not one per line.
      {"<invoke name=\"x\"><arguments><number>\n12\n</number></arguments></invoke>", "x", false, "N(12.000000)"},
      {R"(<invoke name="x"><arguments><true/><false/><null/></arguments></invoke>)", "x", false, "B(1)B(0)null"},
      // Only the string's own text counts: a value nested in it is an argument of its own.
      {R"(<invoke name="x"><arguments><string><number>1</number></string></arguments></invoke>)", "x", false,
       "N(1.000000)null"},
      {R"(<invoke name="x"><arguments><string>ab<x/></string></arguments></invoke>)", "x", false, "null"},
      // Arrays and properties are looked through.
      {R"(<invoke name="x"><arguments><array><property id="0"><string>a</string></property></array></arguments></invoke>)",
       "x", false, "T(a)"},
      {R"(<invoke name="x"><arguments><object><property id="k"><number>1</number></property><property id="j"><true/></property></object></arguments></invoke>)",
       "x", false, "N(1.000000)B(1)"},
      // Entities are text like any other.
      {R"(<invoke name="a&amp;b"><arguments><string>&lt;b&gt;&amp;&quot;x&quot;&apos;</string></arguments></invoke>)",
       "a&b", false, "T(<b>&\"x\"')"},
      // Function names keep their case.
      {R"(<invoke name="Dial"></invoke>)", "Dial", false, ""},
      {R"(<invoke returntype="xml"></invoke>)", "", true, ""},
  };
  // ASSERT_TRUE returns from the whole test on failure, so later rows go unchecked, but r is never
  // dereferenced while empty.
  for (const ParseCase& c : cases) {
    // Attaches the XML to every failure in this iteration, so a failing row can be told apart from
    // the others.
    SCOPED_TRACE(c.xml);
    std::optional<InvokeRequest> r = parseInvoke(c.xml);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->name, c.name);
    EXPECT_EQ(r->replyWanted, c.replyWanted);
    EXPECT_EQ(show(r->arguments), c.arguments);
  }
}

// The parser gives nullopt, never a partial request, for empty input, unclosed or mismatched tags,
// two root elements, a repeated attribute, an unknown entity, any DOCTYPE and text that is not
// XML.
TEST(InvokeParser, RefusesWhatIsNotAWellFormedRequest) {
  const char* cases[] = {
      "",
      "<invoke name=\"dial\">",
      "<invoke name=\"dial\"><arguments><string>1</arguments></invoke>",
      "<invoke name=\"dial\"></invoke><invoke name=\"hangup\"></invoke>",
      "<invoke name=\"a\" name=\"b\"></invoke>",
      "<invoke name=\"dial\"><arguments><string>&bogus;</string></arguments></invoke>",
      // No document types, and so no entity expansion of any size.
      "<!DOCTYPE invoke [<!ENTITY a \"aaaa\">]><invoke name=\"dial\"><arguments><string>&a;</string></arguments></invoke>",
      "not xml at all",
  };
  for (const char* xml : cases) {
    SCOPED_TRACE(xml);
    EXPECT_FALSE(parseInvoke(xml).has_value());
  }
}

// Ten thousand arguments are over the parser's limit; the test does not fix where that limit lies,
// only that this count exceeds it.
TEST(InvokeParser, RefusesRequestsWithMoreArgumentsThanAnyFunctionCouldUse) {
  std::string xml = "<invoke name=\"x\"><arguments>";
  // Each <null/> is one argument, so the argument count equals the loop bound.
  for (int i = 0; i < 10000; ++i) xml += "<null/>";
  EXPECT_FALSE(parseInvoke(xml + "</arguments></invoke>").has_value());
}

// Writer-to-parser round trip: text with markup, quotes, a CDATA end marker, entities that are
// already escaped and non-ASCII letters must come back byte for byte. The third text closes the
// request and opens a second invoke; escaped correctly, it stays one argument.
TEST(InvokeWriter, TextsArriveUnchangedAfterParsing) {
  const std::string texts[] = {
      "<b>&\"x\"", "'single'", "</string></arguments></invoke><invoke name=\"hangup\">", "&amp; stays &amp;",
      "a]]>b", "Zoë Ångström", "plain",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    // Two text arguments in one request check that escaping the first does not merge into, or
    // shift, the second.
    std::optional<InvokeRequest> r = parseInvoke(InvokeWriter("onIncomingCall").text(t).text("sip:" + t).finish());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->name, "onIncomingCall");
    // Exactly two arguments: an unescaped tag in t would add or split arguments.
    ASSERT_EQ(r->arguments.size(), 2u);
    EXPECT_EQ(r->arguments[0], A::Text(t));
    EXPECT_EQ(r->arguments[1], A::Text("sip:" + t));

    // The reply is wrapped in an invoke element only so that the parser accepts it; its value then
    // arrives as the single argument.
    std::optional<InvokeRequest> reply = parseInvoke("<invoke name=\"r\">" + stringReply(t) + "</invoke>");
    ASSERT_TRUE(reply.has_value());
    // Compared through show() rather than text(), so a reply that parses as the wrong type fails,
    // for example as N(...) or null.
    EXPECT_EQ(show(reply->arguments), "T(" + t + ")");
  }
}

// Texts from the network may hold what XML cannot carry; the request must stay well-formed and
// keep everything it can.
TEST(InvokeWriter, TextsXmlCannotCarryStillGiveAWellFormedRequest) {
  // The replacement character's UTF-8 bytes; in each row, whatever XML or UTF-8 cannot carry turns
  // into one or more of these.
  const std::string fffd = "\xEF\xBF\xBD";
  // written is xmlEscape's output. parsed is the text after a writer-to-parser trip, and differs
  // from the input only in line breaks, control characters or bad UTF-8.
  struct Case {
    std::string text;
    std::string written;  // as escaped
    std::string parsed;   // as our parser reads it back
  };
  // Tab and CR are escaped as character references and survive parsing. LF is escaped too, yet the
  // parser drops it, as it drops line breaks in the parse test. Control characters and NUL become
  // replacements. Each byte of a bad sequence gets its own replacement: the cut prefix gives two,
  // the overlong pair two, the surrogate three, and the second-to-last row three. Valid multibyte
  // text passes unchanged.
  const Case cases[] = {
      {"a\tb\rc", "a&#9;b&#13;c", "a\tb\rc"},
      {"a\nb", "a&#10;b", "ab"},
      {std::string("a\x01" "b\x1f", 4), "a" + fffd + "b" + fffd, "a" + fffd + "b" + fffd},
      {std::string("nul\0", 4), "nul" + fffd, "nul" + fffd},
      {"\xff\xfe", fffd + fffd, fffd + fffd},
      {"cut \xe2\x82", "cut " + fffd + fffd, "cut " + fffd + fffd},
      {"overlong \xc0\xaf", "overlong " + fffd + fffd, "overlong " + fffd + fffd},
      {"surrogate \xed\xa0\x80", "surrogate " + fffd + fffd + fffd, "surrogate " + fffd + fffd + fffd},
      {"\xef\xbf\xbf", fffd + fffd + fffd, fffd + fffd + fffd},
      {"\xe2\x82\xac \xf0\x9f\x93\x9e \xc3\xa9", "\xe2\x82\xac \xf0\x9f\x93\x9e \xc3\xa9",
       "\xe2\x82\xac \xf0\x9f\x93\x9e \xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // Checks the escaping on its own, before the parser could hide a difference.
    EXPECT_EQ(xmlEscape(c.text), c.written);
    // Even with replacements, the writer's output must still be a document the parser accepts.
    std::optional<InvokeRequest> r = parseInvoke(InvokeWriter("onIncomingCall").text(c.text).finish());
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->arguments.size(), 1u);
    EXPECT_EQ(r->arguments[0].text(), c.parsed);
  }
}

// integer() writes plain digits while number() writes six decimals. finish() with no arguments
// still writes an empty arguments element, which invokeWithoutArguments leaves out. xmlEscape
// escapes both kinds of quote, so its output also fits inside attributes.
TEST(InvokeWriter, WritesRequestsInTheFormPagesRead) {
  EXPECT_EQ(InvokeWriter("onCallStateChanged").integer(6).integer(486).finish(),
            "<invoke name=\"onCallStateChanged\"><arguments><number>6</number><number>486</number></arguments></invoke>");
  EXPECT_EQ(InvokeWriter("onMicroActivity").number(100.0).finish(),
            "<invoke name=\"onMicroActivity\"><arguments><number>100.000000</number></arguments></invoke>");
  EXPECT_EQ(InvokeWriter("desktopLogin").finish(), "<invoke name=\"desktopLogin\"><arguments></arguments></invoke>");
  EXPECT_EQ(invokeWithoutArguments("onClose"), "<invoke name=\"onClose\"></invoke>");
  EXPECT_EQ(xmlEscape("<a href='x'>&\"</a>"), "&lt;a href=&apos;x&apos;&gt;&amp;&quot;&lt;/a&gt;");
}

// Under a locale that uses a decimal comma, formatting and parsing must still use a point.
// setlocale changes the whole process, so the previous setting is saved and put back.
TEST(InvokeWriter, NumbersUseAPointInEveryLocale) {
  // A null locale only queries the setting. The returned pointer may be overwritten by the next
  // setlocale call, hence the copy into a std::string.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  // Where no such locale is installed the C locale stays, and the check still holds.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(formatPageNumber(12.5), "12.500000");
  EXPECT_EQ(parsePageNumber("12.5"), 12.5);
  // Restores the saved locale so later tests in this process see the original numeric format;
  // EXPECT failures above do not return early, so this always runs.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// An empty list gives bare array tags. Properties are numbered from 0 in list order, numbers get
// six decimals, booleans and null are empty elements, and text is escaped.
TEST(InvokeWriter, BuildsArrayReplies) {
  EXPECT_EQ(buildResultXMLArrayString({}), "<array></array>");
  EXPECT_EQ(buildResultXMLArrayString({A::Text("Speakers <USB>"), A::Number(2), A::Boolean(true), A::Boolean(false),
                                       A::Null()}),
            "<array><property id=\"0\"><string>Speakers &lt;USB&gt;</string></property>"
            "<property id=\"1\"><number>2.000000</number></property><property id=\"2\"><true/></property>"
            "<property id=\"3\"><false/></property><property id=\"4\"><null/></property></array>");
  // An array the program writes reads back as its texts, in order.
  std::optional<InvokeRequest> r = parseInvoke("<invoke name=\"r\">" +
                                               buildResultXMLArrayString({A::Text("HDMI & more"), A::Text("<x>")}) +
                                               "</invoke>");
  ASSERT_TRUE(r.has_value());
  // Escaping is undone on the way back, so & and < reappear in the texts.
  EXPECT_EQ(show(r->arguments), "T(HDMI & more)T(<x>)");
}

// The expected result of each range check for one input; nullopt means refused.
struct RangeCase {
  double value;
  std::optional<int> integer;
  std::optional<double> volume;
};

// pageInteger drops the fraction (50.9 gives 50, 100.5 gives 100) and keeps -1, refusing
// non-finite values and values too large for an int, such as 3e9 and 1e300. pageVolume returns the
// value unchanged for 0, 50.9 and 100 and refuses 100.5 and -1, so its range is 0 through 100
// inclusive.
TEST(PageNumber, RefusesValuesOutOfRange) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const RangeCase cases[] = {
      {0, 0, 0},           {50.9, 50, 50.9},           {100, 100, 100},     {100.5, 100, std::nullopt},
      {-1, -1, std::nullopt}, {kNaN, std::nullopt, std::nullopt}, {kInf, std::nullopt, std::nullopt},
      {-kInf, std::nullopt, std::nullopt}, {1e300, std::nullopt, std::nullopt}, {3e9, std::nullopt, std::nullopt},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(pageInteger(c.value), c.integer);
    EXPECT_EQ(pageVolume(c.value), c.volume);
  }
  // An exponent too large for a double parses as NaN, not infinity, while the literal "inf" still
  // parses as infinity.
  EXPECT_TRUE(std::isnan(parsePageNumber("1e999")));
  EXPECT_TRUE(std::isnan(parsePageNumber("nan")));
  EXPECT_TRUE(std::isinf(parsePageNumber("inf")));
}

}  // namespace
}  // namespace vx::bridge
