/*
 * Routes a page's call to the function table of its movie kind: the invoke XML is parsed, wrapped
 * in a BridgeCall with the context and host window, looked up through callFunction, and the reply
 * text the function left is returned. A page of kind None gets an error box and an empty answer
 * without its XML being read. An unparsable request returns nothing, and no function runs.
 */
#include "desktop/core/bridge/FlashCall.hpp"

#include "desktop/core/bridge/BillingFlashProxy.hpp"
#include "desktop/core/bridge/BridgeDefaults.hpp"
#include "desktop/core/bridge/ContactCardFlashProxy.hpp"
#include "desktop/core/bridge/FlashProxy.hpp"
#include "desktop/core/bridge/MainFlashProxy.hpp"
#include "desktop/core/bridge/SearchFlashProxy.hpp"

namespace vx::bridge {
namespace {

std::span<const BridgeFunction> tableOf(MovieKind kind) {
  switch (kind) {
    case MovieKind::Main: return mainFunctions();
    case MovieKind::Billing: return billingFunctions();
    case MovieKind::ContactCard: return contactCardFunctions();
    case MovieKind::Search: return searchFunctions();
    case MovieKind::None: break;
  }
  return {};
}

}  // namespace

std::optional<std::string> onFlashCall(std::string_view xml, MovieKind kind, BridgeContext& context, HostWindow* host) {
  // No function runs for such a page, not even a common one, yet it still gets an empty reply
  // rather than none.
  if (kind == MovieKind::None) {
    context.boxes.postErrorBox({kSeriousError, kErrorCaption, BoxKind::Error, BoxOwner::MainFrame});
    return std::string();
  }
  std::optional<InvokeRequest> request = parseInvoke(xml);
  if (!request) return std::nullopt;
  BridgeCall call(context, host, std::move(*request));
  callFunction(tableOf(kind), call);
  return call.replyText();
}

}  // namespace vx::bridge
