#pragma once
// Reads the invoke XML a page sends: the function name, whether a reply is wanted, and the
// arguments in document order. Elements other than the argument types (an array, a property)
// are looked through, so values nested in them become plain arguments.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/bridge/InvokeArgument.hpp"

namespace vx::bridge {

struct InvokeRequest {
  std::string name;
  bool replyWanted = false;
  InvokeArguments arguments;
};

// Nothing for text that is not well-formed XML or is larger than kMaxInvokeBytes.
std::optional<InvokeRequest> parseInvoke(std::string_view xml);

}  // namespace vx::bridge
