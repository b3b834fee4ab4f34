#pragma once
// The audio page: the sound devices, the device type and the signal processing in effect.
#include "control/sheet/ConfigurationPage.hpp"

namespace vx {

class CVXAudioCfg final : public ConfigurationPage {
 public:
  enum Id : int {
    kRecording = 2800,
    kPlayback = 2801,
    kUseOnlySelected = 2802,
    kHeadphones = 2803,
    kDesktopSpeakers = 2804,
    kTelephone = 2806,
    kUseVad = 2808,
    kUseNr = 2809,
    kSummary = 2805,
    kUseAgc = 2812,
    kUseAec = 2811,
  };

  explicit CVXAudioCfg(SheetServices& services);

  void Open() override;
  void Save() override;
  void Changed(int id) override;

 private:
  void fillDevices(int id, const std::vector<std::string>& devices, std::uint32_t noDeviceText, const char* configured,
                   bool onlySelected);
  void showSummary();
};

}  // namespace vx
