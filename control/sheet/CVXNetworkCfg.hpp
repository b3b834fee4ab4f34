#pragma once
// The network page: the adapter and its test, the connection type and preferred coder, the RTP
// port range.
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "params/CVXNetworkParam.hpp"
#include "control/sheet/ConfigurationPage.hpp"

namespace vx {

class CVXNetworkCfg final : public ConfigurationPage {
 public:
  enum Id : int {
    kAdapter = 2310,
    kUseNat = 2313,
    kCheckNetwork = 2304,
    kForceRelay = 2315,
    kStatus = 2305,
    kDetails = 2308,
    kConnectionType = 2301,
    kAudioCodec = 2300,
    kRtpAutomatic = 2311,
    kRtpCustom = 2312,
    kRtpPortMin = 2302,
    kRtpPortMax = 2303,
  };

  explicit CVXNetworkCfg(SheetServices& services);
  ~CVXNetworkCfg() override;

  void Open() override;
  std::optional<std::string> Check() override;
  void Save() override;
  void Changed(int id) override;
  void Clicked(int id) override;
  void Collect() override;
  void Cancel() override;

 protected:
  void Activated() override { fillCoders(); }

 private:
  struct TestSlot {
    std::mutex mutex;
    std::optional<NetworkTestResult> result;  // guarded by mutex
  };

  void fillAdapters(const VXNetworkParam& network);
  void selectAdapter(const VXNetworkParam& network);
  void fillCoders();
  void showStatus();
  void storeAdapter(VXNetworkParam& network);
  const AddressEntry* entryOf(std::int64_t item) const;
  void joinTest();

  std::vector<AddressEntry> entries_;
  // What the page writes at once, as it was when the page opened: a cancelled sheet puts it back.
  VXNetworkParam opened_{};
  std::shared_ptr<TestSlot> test_ = std::make_shared<TestSlot>();
  std::thread worker_;
};

}  // namespace vx
