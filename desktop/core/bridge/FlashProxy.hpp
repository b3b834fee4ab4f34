#pragma once
// One call from a page and the tables that run it. The functions every page has are looked up
// first, then those of the page's own table; a name found in neither is not implemented.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/core/bridge/BridgeHost.hpp"
#include "desktop/core/bridge/InvokeParser.hpp"

namespace vx::bridge {

class BridgeCall {
 public:
  BridgeCall(BridgeContext& context, HostWindow* host, InvokeRequest request)
      : context_(context), host_(host), request_(std::move(request)) {}

  const std::string& name() const { return request_.name; }
  const InvokeArguments& args() const { return request_.arguments; }
  std::size_t count() const { return request_.arguments.size(); }
  const InvokeArgument& arg(std::size_t index) const { return request_.arguments.at(index); }
  bool replyWanted() const { return request_.replyWanted; }
  const std::string& replyText() const { return reply_; }

  BridgeContext& context() { return context_; }
  HostWindow* host() { return host_; }

  // Sets the reply when the page asked for one.
  void reply(std::string text);
  // Sets the reply whether or not the page asked for one.
  void replyAlways(std::string text) { reply_ = std::move(text); }

  // The function's own message, posted with the caption "Error".
  void fail(std::string message);
  // A type check: true when the argument may be used, else posts "Wrong <functionName>
  // parameter". A lenient check also accepts a null argument.
  bool checkArgument(const InvokeArgument& argument, ArgumentType expected, bool strict, std::string_view functionName);
  // A strict number check followed by a range check, with the same message for either fault.
  std::optional<int> integerArgument(std::size_t index, std::string_view functionName);

 private:
  void postWrongParameter(std::string_view functionName);

  BridgeContext& context_;
  HostWindow* host_;
  InvokeRequest request_;
  std::string reply_;
};

struct BridgeFunction {
  std::string_view name;
  void (*run)(BridgeCall& call);
};

// Runs the first function of the table with the call's name (compared case-sensitively).
bool runFromTable(std::span<const BridgeFunction> table, BridgeCall& call);

// The functions every page may call.
std::span<const BridgeFunction> commonFunctions();

// Common functions first, then `own`; otherwise posts "function <name> not implemented" and
// replies "<Number>1</Number>", asked for or not.
void callFunction(std::span<const BridgeFunction> own, BridgeCall& call);

}  // namespace vx::bridge
