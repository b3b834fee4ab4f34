/*
 * Reads a page's invoke XML into an InvokeRequest with expat. parseInvoke creates the parser,
 * points its user data at an InvokeParser and feeds the whole text in one final chunk; expat then
 * calls start, characters and end, which build the request. current_ says which value's text is
 * being gathered, collected_ holds that text, and textSeen_ tells an empty string element from one
 * with content. A document type declaration, or one argument more than kMaxInvokeArguments, stops
 * the parse through refuse, and the request is then dropped whole.
 */
#include "desktop/core/bridge/InvokeParser.hpp"

#include <expat.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "desktop/core/bridge/BridgeDefaults.hpp"
#include "desktop/core/bridge/PageNumber.hpp"

namespace vx::bridge {
namespace {

enum class Collecting { None, Text, Number, Boolean };

// Lets the unique_ptr free the expat parser on every return path of parseInvoke.
struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

class InvokeParser {
 public:
  explicit InvokeParser(XML_Parser parser) : parser_(parser) {}

  // Expat calls back through plain functions; the user data set in parseInvoke leads back to the
  // InvokeParser.
  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<InvokeParser*>(data)->start(name, attributes);
  }
  static void XMLCALL onEnd(void* data, const XML_Char* name) { static_cast<InvokeParser*>(data)->end(name); }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    static_cast<InvokeParser*>(data)->characters(std::string_view(text, static_cast<std::size_t>(length)));
  }
  // Pages never declare a document type; one that does is not a request of ours.
  static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // The parse stops at the start of the declaration, so nothing the declaration holds is ever
    // read.
    static_cast<InvokeParser*>(data)->refuse();
  }

  bool refused() const { return refused_; }
  InvokeRequest take() { return std::move(request_); }

 private:
  void start(std::string_view name, const XML_Char** attributes) {
    // Every start tag drops text gathered so far, so text before a nested element does not join
    // the value.
    textSeen_ = false;
    collected_.clear();
    if (name == "invoke") readInvokeAttributes(attributes);
    if (name == "number") {
      current_ = Collecting::Number;
    } else if (name == "string") {
      current_ = Collecting::Text;
    } else if (name == "null") {
      // Null and booleans are complete at their start tag; Collecting::Boolean makes characters
      // inside them be ignored until their end tag.
      append(InvokeArgument::Null(), Collecting::Boolean);
    } else if (name == "true") {
      append(InvokeArgument::Boolean(true), Collecting::Boolean);
    } else if (name == "false") {
      append(InvokeArgument::Boolean(false), Collecting::Boolean);
    } else {
      // Any other element, including invoke itself, gathers no text; values nested inside it are
      // still read when their own tags start.
      current_ = Collecting::None;
    }
  }

  void readInvokeAttributes(const XML_Char** attributes) {
    // Expat passes attributes as name, value pairs ending in a null pointer. replyWanted is only
    // ever set, and only when returntype is exactly "xml".
    for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) {
      if (std::strcmp(a[0], "name") == 0) request_.name = a[1];
      if (std::strcmp(a[0], "returntype") == 0 && std::strcmp(a[1], "xml") == 0) request_.replyWanted = true;
    }
  }

  // A line feed on its own is the layout of a value written over several lines, not part of it.
  // A number's pieces are joined before converting, so a line break inside one never splits it.
  void characters(std::string_view piece) {
    if (current_ == Collecting::Number) {
      collected_.append(piece);
    } else if (current_ == Collecting::Text) {
      if (!textSeen_) collected_.clear();
      if (piece != "\n") collected_.append(piece);
      textSeen_ = true;
    }
  }

  void end(std::string_view name) {
    if (name == "string") {
      // "<string></string>" has no character data and becomes a null argument;
      // "<string>\n</string>" has data and becomes an empty text.
      append(textSeen_ ? InvokeArgument::Text(collected_) : InvokeArgument::Null(), Collecting::None);
    } else if (name == "number" && current_ == Collecting::Number && !collected_.empty()) {
      append(InvokeArgument::Number(parsePageNumber(collected_)), Collecting::None);
    }
    current_ = Collecting::None;
    collected_.clear();
  }

  void append(InvokeArgument argument, Collecting next) {
    current_ = next;
    // With a limit of N, the argument that would be number N+1 refuses the whole request rather
    // than being dropped alone.
    if (request_.arguments.size() >= kMaxInvokeArguments) return refuse();
    request_.arguments.push_back(std::move(argument));
  }

  void refuse() {
    refused_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  XML_Parser parser_;
  InvokeRequest request_;
  Collecting current_ = Collecting::None;
  std::string collected_;
  bool textSeen_ = false;
  bool refused_ = false;
};

}  // namespace

std::optional<InvokeRequest> parseInvoke(std::string_view xml) {
  // The size is checked before a parser is made, so oversized text costs nothing to reject.
  if (xml.size() > kMaxInvokeBytes) return std::nullopt;
  ParserHandle handle(XML_ParserCreate(nullptr));
  if (!handle) return std::nullopt;
  InvokeParser parser(handle.get());
  XML_SetUserData(handle.get(), &parser);
  XML_SetElementHandler(handle.get(), &InvokeParser::onStart, &InvokeParser::onEnd);
  XML_SetCharacterDataHandler(handle.get(), &InvokeParser::onText);
  XML_SetStartDoctypeDeclHandler(handle.get(), &InvokeParser::onDoctype);
  // XML_TRUE marks the text as the final chunk, so an unclosed document fails here.
  XML_Status status = XML_Parse(handle.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  // A stop from refuse also makes XML_Parse fail, but refused() is checked too so that a refused
  // request is never returned.
  if (status != XML_STATUS_OK || parser.refused()) return std::nullopt;
  return parser.take();
}

}  // namespace vx::bridge
