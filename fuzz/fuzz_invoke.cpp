// The invoke XML a page sends: any bytes may be parsed without fault, and every text the parser
// yields, written back by the program, reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/core/bridge/InvokeParser.hpp"
#include "desktop/core/bridge/InvokeWriter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vx::bridge;
  std::optional<InvokeRequest> request = parseInvoke(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!request) return 0;
  InvokeWriter writer(request->name);
  for (const InvokeArgument& a : request->arguments) {
    if (a.type() == ArgumentType::Text) writer.text(a.text());
  }
  std::optional<InvokeRequest> again = parseInvoke(writer.finish());
  if (!again || again->name != request->name) std::abort();
  std::size_t next = 0;
  for (const InvokeArgument& a : request->arguments) {
    if (a.type() != ArgumentType::Text) continue;
    // Line feeds are dropped on reading, so a text that was only line feeds comes back empty.
    std::string expected;
    for (char c : a.text()) {
      if (c != '\n') expected += c;
    }
    const InvokeArgument& b = again->arguments.at(next++);
    if (b.type() == ArgumentType::Text ? b.text() != expected : !expected.empty()) std::abort();
  }
  return 0;
}
