#pragma once
// The machine's network adapters, the choice of the local address the phone announces, and the
// process-wide monitor that tells registered functions when an address changes.
//
// Adapter indexes: 0 to L - 1 are the LAN adapters (Ethernet and wireless) in the kernel's
// interface order; point-to-point interfaces (PPP, tun, wireguard) are kPointToPointBase + k and
// come only from FindAdapterForDestination; -1 is no adapter. This system has no dial-up service,
// so AdapterCount is L. Every query reads the kernel's lists afresh.
#include <cstdint>
#include <string>
#include <vector>

#include "params/CVXNetworkParam.hpp"
#include "media/network/NetworkLimits.hpp"

namespace vx {

struct AdapterInfoRecord {
  char name[network::kNameSize];
  char hardwareAddress[network::kHardwareAddressSize];
  std::int32_t disconnected;  // 1 when the adapter has no IPv4 address
  std::int32_t dialUp;        // always 0 here
  std::uint32_t addresses[network::kMaxAddresses];  // network byte order, unused ones 0
  std::uint32_t masks[network::kMaxAddresses];
};

// One line of the list users choose their address from.
struct AddressEntry {
  std::int32_t adapter;    // adapter index
  std::string name;
  std::string hardwareAddress;
  std::uint32_t address;   // 0 for a disconnected adapter
  bool onlyAddress;        // the adapter has one address (or none)
};

using AddressChangeCallback = void (*)(void* userData);

class CVXNetworkAdapter {
 public:
  static int AdapterCount();
  // Fills `record` (zeroed first); false for an index that names nothing.
  static bool AdapterInfo(std::int32_t index, AdapterInfoRecord& record);
  // The number of addresses of a record: the non-zero entries from the first one.
  static int AddressCount(const AdapterInfoRecord& record);
  // LAN adapters match on the hardware address text; where several share it (a VLAN shares its
  // parent's), the one of that name wins. -1 when none matches.
  static std::int32_t FindAdapterByAddress(const char* hardwareAddress, const char* name);
  // The adapter that holds the source address the kernel picks for `dottedAddress`; -1 when there
  // is no route or the address is not a dotted IPv4 address.
  static std::int32_t FindAdapterForDestination(const char* dottedAddress);
  // The source address the kernel picks for `address` (network order), or 0 when it has no route.
  static std::uint32_t SourceAddressFor(std::uint32_t address);

  // The local IPv4 address (network order) to announce when talking to `destination` (empty or
  // null: no destination), chosen by the network settings given; network::kNoAddress when none.
  // Without a destination (or one that does not resolve) it is the host name's first address that
  // is not loopback, else the first LAN address.
  static std::uint32_t LocalAddress(const char* destination, const VXNetworkParam& network);

  // The entries users choose from, in adapter order.
  static std::vector<AddressEntry> AddressEntries();
  // Stores entry `entry` of `entries` (or kEntrySystemPreferred / kEntryExternal) as the chosen
  // adapter; false for a number that names nothing.
  static bool ChooseAddressEntry(const std::vector<AddressEntry>& entries, int entry, VXNetworkParam& network);

  // Adds `callback`; the first one starts the monitor thread. Returns the callback as handle, or
  // 0 when it is null, already registered, or the kernel refuses the notification socket.
  // Callbacks run on the monitor thread, never under the registry's lock, once per burst of changes.
  static std::uintptr_t RegisterAddressChange(AddressChangeCallback callback, void* userData);
  // Removes `callback`; returns after a call of it in progress on the monitor thread has ended
  // (unless called from that call). Removing the last one stops the monitor thread.
  static void UnregisterAddressChange(AddressChangeCallback callback);

  // Test seam: makes the running monitor call its callbacks as after a change. False when no
  // monitor runs.
  static bool SimulateAddressChange();
};

}  // namespace vx
