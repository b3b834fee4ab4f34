/*
 * Supplies the billing page's bridge functions: closing its window, plus a two-step export.
 * transferExportedData appends text pieces to the calling window's buffer, and saveExportedData
 * checks an extension, hands the whole buffer to the main frame and empties it.
 */
#include "desktop/core/bridge/BillingFlashProxy.hpp"

#include "desktop/core/bridge/BridgeDefaults.hpp"
#include "desktop/core/bridge/ExportedData.hpp"
#include "desktop/core/bridge/SecondaryWindow.hpp"

namespace vx::bridge {
namespace {

void closeBilling(BridgeCall& call) { closeSecondaryWindow(call.context(), kBillingWindow, kBillingWindow); }

// Fails with the given count message unless exactly one argument came, then checks that it is
// text.
bool oneText(BridgeCall& call, const char* countMessage, const char* name) {
  if (call.count() != 1) {
    call.fail(countMessage);
    return false;
  }
  return call.checkArgument(call.arg(0), ArgumentType::Text, true, name);
}

void saveExportedData(BridgeCall& call) {
  if (!oneText(call, "Wrong saveExportedData parameter count", "saveExportedData")) return;
  if (!isSafeExtension(call.arg(0).text())) return call.fail("Wrong saveExportedData parameter");
  // Only the billing window has a buffer; from any other window the call does nothing and gives no
  // reply.
  std::string* buffer = call.host() ? call.host()->exportBuffer() : nullptr;
  if (!buffer) return;
  if (MainFrame* frame = call.context().mainFrame) frame->saveExportedData(*buffer, call.arg(0).text());
  // Emptied even when there is no main frame to take the data.
  buffer->clear();
}

// The data comes in pieces; a page that never saves cannot make the buffer grow without end.
void transferExportedData(BridgeCall& call) {
  if (!oneText(call, "Wrong transferExportedData parameter count", "transferExportedData")) return;
  std::string* buffer = call.host() ? call.host()->exportBuffer() : nullptr;
  if (!buffer) return;
  const std::string& piece = call.arg(0).text();
  // Over the limit, the piece is refused and the buffer is left as it was: with 10 bytes of room
  // left, a 20-byte piece fails.
  if (buffer->size() + piece.size() > kMaxExportBytes) return call.fail("Wrong transferExportedData parameter");
  buffer->append(piece);
  call.reply(kReplyAppended);
}

// Both names close the billing window.
constexpr BridgeFunction kBilling[] = {
    {"billingCloseBilling", closeBilling},
    {"onClose", closeBilling},
    {"saveExportedData", saveExportedData},
    {"transferExportedData", transferExportedData},
};

}  // namespace

std::span<const BridgeFunction> billingFunctions() { return kBilling; }

}  // namespace vx::bridge
