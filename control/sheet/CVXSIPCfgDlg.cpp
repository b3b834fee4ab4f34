/*
 * Builds the configuration sheet from the SIP parameter ConfigurationPages and relays each sheet
 * event to the page it names by index. pages_ and listed_ are filled together, so index i in one
 * always matches index i in the other, and SelectPage uses that match to turn a page number into
 * the index the sheet opens on. Leave runs one page's Check, and Apply runs every shown page's
 * Check before any Save. Successful applies are reported to the control's callback.
 */
#include "control/sheet/CVXSIPCfgDlg.hpp"

#include <algorithm>
#include <charconv>

#include "params/CVXSIPParam.hpp"
#include "control/sheet/CVXAudioCfg.hpp"
#include "control/sheet/CVXNetworkCfg.hpp"
#include "control/sheet/CVXSIPCfg.hpp"
#include "control/sheet/PageLayout.hpp"
#include "control/sheet/SheetDefaults.hpp"
#include "runtime/log/Assert.hpp"
#include "runtime/log/Log.hpp"

namespace vx {

// Each comma-separated item counts only for its leading digits after spaces: "1, 3,x,3" gives {1,
// 3}, because "x" fails to parse and the second 3 is a repeat. "2x" gives 2, because the end
// pointer is not checked.
std::vector<std::uint32_t> ListedPages(const std::string& configurationPages) {
  std::vector<std::uint32_t> pages;
  std::size_t at = 0;
  // The test is <= rather than < so that the item after a final comma, or the whole of an empty
  // string, is still read once; that empty item then fails to parse and adds nothing.
  while (at <= configurationPages.size()) {
    // find returns npos when no comma is left, so min turns that into the string's end and the
    // last item runs to it.
    std::size_t comma = std::min(configurationPages.find(',', at), configurationPages.size());
    std::string item = configurationPages.substr(at, comma - at);
    at = comma + 1;
    std::size_t first = item.find_first_not_of(' ');
    std::uint32_t number = 0;
    // An item of only blanks points begin at its end, so from_chars sees an empty range and
    // reports an error.
    const char* begin = item.data() + (first == std::string::npos ? item.size() : first);
    auto [end, error] = std::from_chars(begin, item.data() + item.size(), number);
    if (error != std::errc() || number < sheet::kListedSipPage || number > sheet::kListedAudioPage) continue;
    if (std::find(pages.begin(), pages.end(), number) != pages.end()) {
      VX_ASSERT(!"a configuration page is listed twice");
      continue;
    }
    pages.push_back(number);
  }
  return pages;
}

CVXSIPCfgDlg::CVXSIPCfgDlg(SheetServices services) : services_(std::move(services)) {
  // ListedPages only returns 1 to 3, so each pass below pushes exactly one page and listed_ stays
  // parallel to pages_.
  for (std::uint32_t listed : ListedPages(CVXSIPParam::Instance()->ConfigurationPages)) {
    if (listed == sheet::kListedSipPage) pages_.push_back(std::make_unique<CVXSIPCfg>(services_));
    if (listed == sheet::kListedNetworkPage) pages_.push_back(std::make_unique<CVXNetworkCfg>(services_));
    if (listed == sheet::kListedAudioPage) pages_.push_back(std::make_unique<CVXAudioCfg>(services_));
    listed_.push_back(static_cast<std::int32_t>(listed));  // the CONFIGUREPAGE_ numbers are the listed ones
  }
  // Every page reads its stored values once here, shown or not, so a page the user never opens
  // still holds the values Save would keep.
  for (auto& page : pages_) page->Open();
}

SheetModel::Buttons CVXSIPCfgDlg::ButtonTexts() const {
  return {PageText(sheet::kTextOk), PageText(sheet::kTextCancel), PageText(sheet::kTextApply)};
}

void CVXSIPCfgDlg::SelectPage(std::int32_t page) {
  auto found = std::find(listed_.begin(), listed_.end(), page);
  // A number the sheet does not list falls back to index 0. For example, with "3,1", SelectPage(1)
  // gives index 1 and SelectPage(2) gives 0.
  initial_ = found == listed_.end() ? 0 : static_cast<std::size_t>(found - listed_.begin());
}

void CVXSIPCfgDlg::Activate(std::size_t page) { pages_.at(page)->Activate(); }

std::optional<SheetRefusal> CVXSIPCfgDlg::Leave(std::size_t page) {
  std::optional<std::string> refused = pages_.at(page)->Check();
  if (!refused) return std::nullopt;
  // pages_[page] needs no bounds check here, because at() on the line above already threw for a
  // bad index.
  Log(sheet::kChannel, LOG_INFO, "Configuration page %s refused: %s", pages_[page]->Form().name.c_str(), refused->c_str());
  return SheetRefusal{page, *refused};
}

void CVXSIPCfgDlg::Changed(std::size_t page, int field) { pages_.at(page)->Changed(field); }

void CVXSIPCfgDlg::Clicked(std::size_t page, int field) { pages_.at(page)->Clicked(field); }

void CVXSIPCfgDlg::Tick(std::size_t page) { pages_.at(page)->Tick(); }

unsigned CVXSIPCfgDlg::TickIntervalMs() const { return sheet::kStatusTickMs; }

// Every shown page is checked before any is saved, so a refused value on one page never leaves
// the others half applied.
std::optional<SheetRefusal> CVXSIPCfgDlg::Apply() {
  // A page the user never activated is neither checked nor saved, so its stored values stay as
  // Open read them.
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (!pages_[i]->Shown()) continue;
    // The first refusal stops the loop, and its page index tells the sheet which page to return
    // to.
    if (std::optional<SheetRefusal> refusal = Leave(i)) return refusal;
  }
  for (auto& page : pages_) {
    if (page->Shown()) page->Save();
  }
  // Callback code 0 goes out only after every shown page has saved, and it carries no data.
  if (services_.callback) services_.callback(sheet::kCodeApplied, nullptr);
  return std::nullopt;
}

void CVXSIPCfgDlg::Cancel() {
  // Every page is told of the cancel, including those never shown.
  for (auto& page : pages_) page->Cancel();
}

void CVXSIPCfgDlg::SetWake(std::function<void()> wake) {
  // Each page receives its own copy of the same wake function.
  for (auto& page : pages_) page->SetWake(wake);
}

void CVXSIPCfgDlg::Collect() {
  for (auto& page : pages_) page->Collect();
}

void CVXSIPCfgDlg::Report(const std::string& line) { Log(sheet::kChannel, LOG_WARNING, "%s", line.c_str()); }

}  // namespace vx
