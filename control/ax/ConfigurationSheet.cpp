/*
 * Shows the configuration sheet: an installed runner takes over entirely, otherwise the dialog is
 * built with the callback, turned to the page, titled, and the property sheet's outcome is mapped
 * onto Ok or Cancelled.
 */
#include "control/ax/ConfigurationSheet.hpp"

#include <atomic>

#include "control/sheet/CVXSIPCfgDlg.hpp"
#include "platform/ui/PropertySheet.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

std::atomic<ConfigurationSheetRunner> gRunner{nullptr};

}  // namespace

SheetResult RunConfigurationSheet(std::int32_t page, const std::string& title, ConfigurationCallback callback) {
  if (ConfigurationSheetRunner runner = gRunner.load()) return runner(page, title);
  if (!PropertySheetWouldShow()) {
    Log("SIP", LOG_WARNING, "No configuration sheet to show page %d (%s): cancelled", page, title.c_str());
    return SheetResult::Cancelled;
  }
  CVXSIPCfgDlg sheet(EngineSheetServices(std::move(callback)));
  // An empty page list cancels instead of showing an empty sheet.
  if (sheet.PageCount() == 0) {
    Log("SIP", LOG_WARNING, "ConfigurationPages lists no page: the configuration sheet is not shown");
    return SheetResult::Cancelled;
  }
  sheet.SelectPage(page);
  sheet.SetTitle(title);
  return RunPropertySheet(sheet) == SheetOutcome::Ok ? SheetResult::Ok : SheetResult::Cancelled;
}

void SetConfigurationSheetRunner(ConfigurationSheetRunner runner) { gRunner.store(runner); }

}  // namespace vx
