/*
 * Implements BridgeCall's reply and error helpers and the table lookup. A call goes through the
 * common table, then the page's own table, and ends with an error box and a "not implemented"
 * reply when neither has the name. Error boxes go through the context's box queue, so a function
 * only posts them and returns.
 */
#include "desktop/core/bridge/FlashProxy.hpp"

#include "desktop/core/bridge/BridgeDefaults.hpp"
#include "desktop/core/bridge/InvokeWriter.hpp"
#include "desktop/core/bridge/PageNumber.hpp"

namespace vx::bridge {

void BridgeCall::reply(std::string text) {
  // A page that did not ask for a reply keeps an empty reply, whatever the function sets.
  if (replyWanted()) reply_ = std::move(text);
}

void BridgeCall::fail(std::string message) {
  // Owned by the main frame with the error caption, unlike a wrong parameter, which has the
  // program caption and no owner.
  context_.boxes.postErrorBox({std::move(message), kErrorCaption, BoxKind::Error, BoxOwner::MainFrame});
}

void BridgeCall::postWrongParameter(std::string_view functionName) {
  context_.boxes.postErrorBox(
      {"Wrong " + std::string(functionName) + " parameter", kProgramCaption, BoxKind::Error, BoxOwner::None});
}

bool BridgeCall::checkArgument(const InvokeArgument& argument, ArgumentType expected, bool strict,
                               std::string_view functionName) {
  if (argument.type() == expected || (!strict && argument.type() == ArgumentType::Null)) return true;
  postWrongParameter(functionName);
  return false;
}

std::optional<int> BridgeCall::integerArgument(std::size_t index, std::string_view functionName) {
  if (!checkArgument(arg(index), ArgumentType::Number, true, functionName)) return std::nullopt;
  // pageInteger gives nothing for a number it will not take as an int, and that posts the same
  // message as a wrong type.
  std::optional<int> value = pageInteger(arg(index).number());
  if (!value) postWrongParameter(functionName);
  return value;
}

bool runFromTable(std::span<const BridgeFunction> table, BridgeCall& call) {
  for (const BridgeFunction& f : table) {
    // The first match wins, so a common function shadows any entry of the same name in a page's
    // own table.
    if (f.name == call.name()) {
      f.run(call);
      return true;
    }
  }
  return false;
}

void callFunction(std::span<const BridgeFunction> own, BridgeCall& call) {
  if (runFromTable(commonFunctions(), call) || runFromTable(own, call)) return;
  call.fail("function " + call.name() + " not implemented");
  call.replyAlways(kReplyNotImplemented);
}

}  // namespace vx::bridge
