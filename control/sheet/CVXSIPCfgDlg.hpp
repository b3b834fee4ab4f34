#pragma once
// The configuration sheet: the pages ConfigurationPages lists, the page it opens on, its title,
// and the rule that nothing is saved unless every shown page accepts its values.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/sheet/ConfigurationPage.hpp"
#include "control/sheet/SheetServices.hpp"
#include "platform/ui/SheetModel.hpp"

namespace vx {

class CVXSIPCfgDlg final : public SheetModel {
 public:
  explicit CVXSIPCfgDlg(SheetServices services);

  // CONFIGUREPAGE_PROTOCOL, _NETWORK or _AUDIO when the sheet has that page; else the first page.
  void SelectPage(std::int32_t page);
  void SetTitle(const std::string& title) { title_ = title; }

  std::string Title() const override { return title_; }
  Buttons ButtonTexts() const override;
  std::size_t PageCount() const override { return pages_.size(); }
  SheetPage& Page(std::size_t index) override { return pages_[index]->Form(); }
  std::size_t InitialPage() const override { return initial_; }
  void Activate(std::size_t page) override;
  std::optional<SheetRefusal> Leave(std::size_t page) override;
  void Changed(std::size_t page, int field) override;
  void Clicked(std::size_t page, int field) override;
  void Tick(std::size_t page) override;
  unsigned TickIntervalMs() const override;
  std::optional<SheetRefusal> Apply() override;
  void Cancel() override;
  void SetWake(std::function<void()> wake) override;
  void Collect() override;
  void Report(const std::string& line) override;

 private:
  SheetServices services_;
  std::vector<std::unique_ptr<ConfigurationPage>> pages_;
  std::vector<std::int32_t> listed_;  // the CONFIGUREPAGE_ value of each page
  std::size_t initial_ = 0;
  std::string title_;
};

// The ConfigurationPages entries that name pages, in order: 1 SIP, 2 network, 3 audio; other
// numbers are passed over, and a page listed again is an internal error that adds nothing.
std::vector<std::uint32_t> ListedPages(const std::string& configurationPages);

}  // namespace vx
