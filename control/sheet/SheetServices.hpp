#pragma once
// What the pages need beyond the parameter groups: the control's callback, the network adapters,
// the stream manager's coders and signal processing, the sound devices and the network test.
// The engine's are EngineSheetServices(); tests hand in their own.
#include <functional>
#include <string>
#include <vector>

#include "params/CVXAudioParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "control/sheet/ConfigurationCallback.hpp"
#include "control/sheet/NetworkTest.hpp"
#include "media/network/CVXNetworkAdapter.hpp"

namespace vx {

struct SheetCoder {
  int coder;
  std::string displayName;
};

struct SheetServices {
  ConfigurationCallback callback;
  // The address entries users choose from, in adapter order.
  std::function<std::vector<AddressEntry>()> addressEntries;
  // Passes the bandwidth of the current ConnectionType to the engine and lists its coders then.
  std::function<std::vector<SheetCoder>()> coders;
  std::function<void()> applyBandwidth;
  // Moves a coder to the top of the priority list; -1 restores the engine's own order.
  std::function<void(int coder)> preferCoder;
  std::function<std::vector<std::string>()> recordingDevices;
  std::function<std::vector<std::string>()> playbackDevices;
  // The engine's signal-processing module bits for these audio settings, now.
  std::function<unsigned(const VXAudioParam& audio)> moduleBits;
  // The local address the configured adapter gives, network order; 0 none. May ask the resolver,
  // so it runs on the network test's worker thread, with a copy of the settings.
  std::function<std::uint32_t(const VXNetworkParam& network)> configuredAddress;
  // Runs on a worker thread.
  std::function<NetworkTestResult(const NetworkTestInput& input)> networkTest;
};

SheetServices EngineSheetServices(ConfigurationCallback callback);

}  // namespace vx
