#pragma once
// Writes the XML the program sends to a page: requests into a page and replies to its calls.
// Every text is escaped, so whatever a caller's name or a server's message holds reaches the
// page unchanged after parsing and can never close an element or open another.
#include <string>
#include <string_view>

#include "desktop/core/bridge/InvokeArgument.hpp"

namespace vx::bridge {

// & < > " ' as entities, tab and line breaks as character references; control characters and
// broken UTF-8 become U+FFFD. The result is well-formed in character data and quoted attributes.
std::string xmlEscape(std::string_view text);

// A number as "%f" writes it, with a point whatever the locale.
std::string formatPageNumber(double value);

// A request into a page: <invoke name="..."><arguments>...</arguments></invoke>.
class InvokeWriter {
 public:
  explicit InvokeWriter(std::string_view name);
  InvokeWriter& text(std::string_view value);
  InvokeWriter& integer(long long value);   // written as "%d"
  InvokeWriter& number(double value);       // written as "%f"
  std::string finish();  // the writer is spent afterwards

 private:
  std::string xml_;
};

// A request with no arguments element at all: <invoke name="..."></invoke>.
std::string invokeWithoutArguments(std::string_view name);

// The reply of a function that returns a text: <string>...</string>.
std::string stringReply(std::string_view text);

// The reply of a function that returns a list: an array with one property per element.
std::string buildResultXMLArrayString(const InvokeArguments& values);

}  // namespace vx::bridge
