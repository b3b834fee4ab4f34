/*
 * Wires the sheet's services to the engine: the stream manager's coders, devices and
 * signal-processing bits, the network adapters, and the network test. Each lambda reads the
 * current parameters each time it runs.
 */
#include "control/sheet/SheetServices.hpp"

#include "media/stream/CVXStm.hpp"
#include "media/stream/StmRules.hpp"
#include "params/CVXNetworkParam.hpp"

namespace vx {
namespace {

std::vector<std::string> devices(int (*count)(), std::string (*name)(int)) {
  std::vector<std::string> names;
  // count() is called once, so the list has the length the engine reported at that moment.
  for (int i = 0, n = count(); i < n; ++i) names.push_back(name(i));
  return names;
}

// ConnectionType is read again at every call, so bandwidth and coders follow the value last saved.
std::uint32_t connectionType() { return CVXNetworkParam::Instance()->ConnectionType; }

}  // namespace

SheetServices EngineSheetServices(ConfigurationCallback callback) {
  SheetServices services;
  services.callback = std::move(callback);
  services.addressEntries = [] { return CVXNetworkAdapter::AddressEntries(); };
  services.applyBandwidth = [] { CVXStm::ApplyBandwidth(connectionType()); };
  services.coders = [] {
    // Bandwidth is applied first, so the coder list matches the current connection type.
    CVXStm::ApplyBandwidth(connectionType());
    std::vector<SheetCoder> coders;
    for (const CVXStmCoder& coder : CVXStm::Coders(connectionType())) coders.push_back({coder.coder, coder.displayName});
    return coders;
  };
  services.preferCoder = [](int coder) {
    // Any negative coder restores the engine's order. A coder of 0 or more is moved to priority 0.
    if (coder < 0) {
      CVXStm::RestoreCoderOrder();
    } else {
      CVXStm::SetCoderPriority(coder, 0);
    }
  };
  services.recordingDevices = [] { return devices(&CVXStm::InputDeviceCount, &CVXStm::InputDeviceName); };
  services.playbackDevices = [] { return devices(&CVXStm::OutputDeviceCount, &CVXStm::OutputDeviceName); };
  services.moduleBits = [](const VXAudioParam& audio) { return stm::ModuleBits(audio, stm::ProcessorClockMHz()); };
  services.configuredAddress = [](const VXNetworkParam& network) {
    std::uint32_t address = CVXNetworkAdapter::LocalAddress(nullptr, network);
    // The engine's no-address value is turned into 0, which the network test treats as no usable
    // adapter.
    return address == network::kNoAddress ? 0u : address;
  };
  services.networkTest = [](const NetworkTestInput& input) { return RunNetworkTest(input); };
  return services;
}

}  // namespace vx
