/*
 * Lists the machine's interfaces through getifaddrs, sorts each into LAN, point-to-point or other,
 * and numbers them as adapter indexes. Every public query calls readInterfaces afresh, so an index
 * reflects the kernel's order at that moment and can shift between calls. Route questions go
 * through SourceAddressFor, which lets the kernel pick a source address; holderOf then ties that
 * address back to an interface. LocalAddress tries its rules in a fixed order (chosen adapter,
 * typed address, route, host name, first LAN address) and logs which one decided. AddressEntries
 * and ChooseAddressEntry turn the LAN adapters into a pick list and write the pick back into the
 * network settings.
 */
#include "media/network/CVXNetworkAdapter.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "media/detail/UniqueFd.hpp"
#include "runtime/log/Log.hpp"
#include "transport/udp/HostAddress.hpp"
#include "transport/udp/UdpLimits.hpp"

namespace vx {
namespace {

using network::kMaxAddresses;
using network::kNoAddress;

enum class Kind { Lan, PointToPoint, Other };

// The addresses and masks arrays are paired by position and kept in network byte order. The first
// addressCount slots are filled and the rest stay zero, which AddressCount and the disconnected
// flag rely on.
struct Interface {
  std::string name;
  Kind kind = Kind::Other;
  char hardwareAddress[network::kHardwareAddressSize] = {};
  std::uint32_t addresses[kMaxAddresses] = {};
  std::uint32_t masks[kMaxAddresses] = {};
  std::size_t addressCount = 0;
};

// Ethernet and wireless report Ethernet framing; PPP, tun (without framing) and wireguard are
// point-to-point; loopback and the rest are neither.
Kind kindOf(unsigned short hardwareType, unsigned flags) {
  if (flags & IFF_LOOPBACK) return Kind::Other;
  // The point-to-point flag and PPP/none types are tested before Ethernet, so a link with the
  // point-to-point flag counts as point-to-point whatever hardware type it reports.
  if ((flags & IFF_POINTOPOINT) || hardwareType == ARPHRD_PPP || hardwareType == ARPHRD_NONE) return Kind::PointToPoint;
  if (hardwareType == ARPHRD_ETHER) return Kind::Lan;
  return Kind::Other;
}

void formatHardwareAddress(const sockaddr_ll& link, char (&text)[network::kHardwareAddressSize]) {
  unsigned char bytes[6] = {};
  // Only six-byte link addresses are copied. A link with no address (sll_halen 0 from the zeroed
  // sockaddr_ll) formats as 00-00-00-00-00-00.
  if (link.sll_halen == sizeof bytes) std::memcpy(bytes, link.sll_addr, sizeof bytes);
  std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                bytes[5]);
}

std::uint32_t addressOf(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return 0;
  return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

// Every interface in the kernel's order with its IPv4 addresses. An address carries its label
// ("eth0:1") as its name; the interface is the part before the colon, which names cannot hold.
std::vector<Interface> readInterfaces() {
  std::vector<Interface> interfaces;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    Log(network::kLogChannel, LOG_ERROR, "CVXNetworkAdapter: cannot read the interfaces, error %d", errno);
    return interfaces;
  }
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> listOwner(list, &::freeifaddrs);
  // One entry per link: with its link-layer address, or with none at all (tun, wireguard).
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Entries with a null address are kept as links, so interfaces that have no AF_PACKET entry
    // still get an Interface.
    bool link = entry->ifa_addr == nullptr || entry->ifa_addr->sa_family == AF_PACKET;
    if (!link || entry->ifa_name == nullptr) continue;
    sockaddr_ll layer{};
    // Without an address the type stays ARPHRD_NONE, which kindOf classes as point-to-point.
    layer.sll_hatype = ARPHRD_NONE;
    if (entry->ifa_addr != nullptr) std::memcpy(&layer, entry->ifa_addr, sizeof layer);
    Interface& added = interfaces.emplace_back();
    added.name = entry->ifa_name;
    added.kind = kindOf(layer.sll_hatype, entry->ifa_flags);
    formatHardwareAddress(layer, added.hardwareAddress);
  }
  // Addresses are attached in a second pass, once every link exists, so an address can find its
  // interface whatever the list order.
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    std::uint32_t address = addressOf(entry->ifa_addr);
    if (address == 0 || entry->ifa_name == nullptr) continue;
    std::string_view label = entry->ifa_name;
    // "eth0:1" gives "eth0". A label without a colon gets npos from find, and substr then keeps
    // the whole label.
    std::string_view name = label.substr(0, label.find(':'));
    auto owner = std::find_if(interfaces.begin(), interfaces.end(), [&](const Interface& i) { return i.name == name; });
    // An address whose interface had no link entry is dropped, as is any address beyond
    // kMaxAddresses on one interface.
    if (owner == interfaces.end() || owner->addressCount == kMaxAddresses) continue;
    owner->addresses[owner->addressCount] = address;
    owner->masks[owner->addressCount] = addressOf(entry->ifa_netmask);
    ++owner->addressCount;
  }
  return interfaces;
}

// The k-th interface of `kind`, or null.
const Interface* nthOfKind(const std::vector<Interface>& interfaces, Kind kind, std::int32_t k) {
  for (const Interface& i : interfaces) {
    if (i.kind != kind) continue;
    // k is decremented on each interface of the kind, so k = 0 returns the first and k = 2 the
    // third. A negative k never reaches zero, so the result is null.
    if (k-- == 0) return &i;
  }
  return nullptr;
}

// The adapter index of `target` within `interfaces`, -1 when it is neither LAN nor point-to-point.
std::int32_t indexOf(const std::vector<Interface>& interfaces, const Interface& target) {
  // These counters reproduce the numbering AdapterInfo uses. For example, the second tun interface
  // in the list gets kPointToPointBase + 1, however many LAN interfaces come before it.
  std::int32_t lan = 0;
  std::int32_t pointToPoint = 0;
  for (const Interface& i : interfaces) {
    if (&i == &target) {
      if (i.kind == Kind::Lan) return lan;
      if (i.kind == Kind::PointToPoint && pointToPoint < network::kPointToPointCount) {
        return network::kPointToPointBase + pointToPoint;
      }
      return network::kNoAdapter;
    }
    if (i.kind == Kind::Lan) ++lan;
    if (i.kind == Kind::PointToPoint) ++pointToPoint;
  }
  return network::kNoAdapter;
}

const Interface* holderOf(const std::vector<Interface>& interfaces, std::uint32_t address) {
  for (const Interface& i : interfaces) {
    // The first interface in kernel order that holds the address wins when two interfaces share
    // it.
    if (std::find(i.addresses, i.addresses + i.addressCount, address) != i.addresses + i.addressCount) return &i;
  }
  return nullptr;
}

// The address is in network order, so ntohl puts the first octet in the top byte before it is
// compared with 127.
bool isLoopback(std::uint32_t address) { return (ntohl(address) >> 24) == 127; }

// The first address of this machine's name that is not a loopback one: Debian names the host
// 127.0.1.1 in /etc/hosts, which no peer can reach.
std::uint32_t hostNameAddress() {
  char name[udp::kHostNameBuffer] = {};
  // Passing one byte less than the buffer keeps the zero from the initializer, so the name stays
  // terminated even if it is truncated.
  if (::gethostname(name, sizeof name - 1) != 0) return kNoAddress;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return kNoAddress;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    std::uint32_t address = addressOf(entry->ai_addr);
    if (address != 0 && !isLoopback(address)) return address;
  }
  return kNoAddress;
}

template <std::size_t N>
void copyText(char (&target)[N], std::string_view text) {
  // The text is truncated to N - 1 characters and always terminated.
  std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

}  // namespace

int CVXNetworkAdapter::AdapterCount() {
  std::vector<Interface> interfaces = readInterfaces();
  // Point-to-point interfaces are not counted, so indexes 0 to the count minus one are exactly the
  // LAN indexes AdapterInfo accepts.
  return static_cast<int>(std::count_if(interfaces.begin(), interfaces.end(), [](const Interface& i) {
    return i.kind == Kind::Lan;
  }));
}

bool CVXNetworkAdapter::AdapterInfo(std::int32_t index, AdapterInfoRecord& record) {
  // The record is reset first, so a false return leaves a zeroed record.
  record = AdapterInfoRecord{};
  std::vector<Interface> interfaces = readInterfaces();
  const Interface* found = nullptr;
  // LAN indexes are the non-negative ones. The point-to-point range lies wholly below -1, so -1
  // and any other negative outside it return false.
  if (index >= 0) {
    found = nthOfKind(interfaces, Kind::Lan, index);
  } else if (index >= network::kPointToPointBase && index < network::kPointToPointBase + network::kPointToPointCount) {
    found = nthOfKind(interfaces, Kind::PointToPoint, index - network::kPointToPointBase);
  }
  if (found == nullptr) return false;
  copyText(record.name, found->name);
  copyText(record.hardwareAddress, found->hardwareAddress);
  // All kMaxAddresses slots are copied; the unused ones are already zero in the Interface.
  std::copy(found->addresses, found->addresses + kMaxAddresses, record.addresses);
  std::copy(found->masks, found->masks + kMaxAddresses, record.masks);
  // Addresses fill slots from the first, so an empty first slot means the adapter has no IPv4
  // address.
  record.disconnected = record.addresses[0] == 0 ? 1 : 0;
  return true;
}

int CVXNetworkAdapter::AddressCount(const AdapterInfoRecord& record) {
  int count = 0;
  while (count < static_cast<int>(kMaxAddresses) && record.addresses[count] != 0) ++count;
  return count;
}

std::int32_t CVXNetworkAdapter::FindAdapterByAddress(const char* hardwareAddress, const char* name) {
  if (hardwareAddress == nullptr || *hardwareAddress == '\0') return network::kNoAdapter;
  std::vector<Interface> interfaces = readInterfaces();
  std::int32_t firstMatch = network::kNoAdapter;
  std::int32_t lan = 0;
  // lan counts only LAN interfaces, so the result is the index AdapterInfo takes. For example, if
  // eth0 and eth0.10 share a hardware address, the name "eth0.10" returns its own index; with a
  // null name, eth0's index is returned.
  for (const Interface& i : interfaces) {
    if (i.kind != Kind::Lan) continue;
    // The comparison ignores case, so upper-case hex from a caller matches the lower-case text
    // from formatHardwareAddress.
    if (::strcasecmp(i.hardwareAddress, hardwareAddress) == 0) {
      if (name != nullptr && i.name == name) return lan;
      if (firstMatch == network::kNoAdapter) firstMatch = lan;
    }
    ++lan;
  }
  return firstMatch;
}

std::uint32_t CVXNetworkAdapter::SourceAddressFor(std::uint32_t address) {
  media::UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return 0;
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(network::kRouteProbePort);
  destination.sin_addr.s_addr = address;
  // Connecting a UDP socket sends nothing; it only makes the kernel choose a route and source.
  // With no route, connect fails and the result is 0.
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) return 0;
  sockaddr_in source{};
  socklen_t length = sizeof source;
  if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&source), &length) != 0) return 0;
  return source.sin_addr.s_addr;
}

std::int32_t CVXNetworkAdapter::FindAdapterForDestination(const char* dottedAddress) {
  std::uint32_t address = 0;
  // Only dotted text is accepted here; no name is looked up.
  if (dottedAddress == nullptr || !HostAddress::parseDotted(dottedAddress, address)) return network::kNoAdapter;
  std::uint32_t source = SourceAddressFor(address);
  if (source == 0) return network::kNoAdapter;
  std::vector<Interface> interfaces = readInterfaces();
  const Interface* holder = holderOf(interfaces, source);
  // The result may be a point-to-point index, or -1 when the holder is loopback or another kind.
  return holder == nullptr ? network::kNoAdapter : indexOf(interfaces, *holder);
}

namespace {

// LocalAddress's choice, with the reason for the trace line.
std::uint32_t chooseLocalAddress(const char* destination, const VXNetworkParam& network, const char*& why) {
  // 1: the adapter the user chose, and the address on it when the user chose one.
  if (network.AdapterMac[0] != '\0') {
    why = "chosen adapter";
    AdapterInfoRecord record;
    // The adapter is found by hardware address and name on each call, so it is followed even when
    // its index moves. If it has gone, the result is kNoAddress rather than a fallback.
    std::int32_t index = CVXNetworkAdapter::FindAdapterByAddress(network.AdapterMac, network.AdapterName);
    if (index < 0 || !CVXNetworkAdapter::AdapterInfo(index, record)) return kNoAddress;
    // An AdapterAddress of 0 means "the adapter's first address". Otherwise the stored address
    // must still be on the adapter.
    if (network.AdapterAddress == 0) return record.addresses[0] != 0 ? record.addresses[0] : kNoAddress;
    const std::uint32_t* begin = record.addresses;
    const std::uint32_t* end = begin + CVXNetworkAdapter::AddressCount(record);
    return std::find(begin, end, network.AdapterAddress) != end ? network.AdapterAddress : kNoAddress;
  }
  // 2: an external address the user typed in.
  if (network.AdapterAddress != 0) {
    why = "external address";
    return network.AdapterAddress;
  }
  // 3: the way to the destination: a LAN adapter's first address, else (VPN, tun, wireguard,
  // loopback) the source address the kernel picks for it.
  if (destination != nullptr && *destination != '\0') {
    HostAddress host{Data(destination)};
    std::uint32_t address = host.getIpV4();
    if (address != HostAddress::kUnresolved) {
      why = "route";
      std::uint32_t source = CVXNetworkAdapter::SourceAddressFor(address);
      // Without a route the answer is kNoAddress; the host-name rule is not tried.
      if (source == 0) return kNoAddress;
      std::vector<Interface> interfaces = readInterfaces();
      const Interface* holder = holderOf(interfaces, source);
      // For a LAN adapter its first address is announced even if the kernel picked another of its
      // addresses.
      if (holder != nullptr && holder->kind == Kind::Lan) return holder->addresses[0];
      return source;
    }
  }
  why = "host name";
  if (std::uint32_t address = hostNameAddress(); address != kNoAddress) return address;
  // The name gave only loopback: the first LAN address is the one a peer can reach.
  why = "first adapter";
  // The interfaces are read again here; this is the last rule before kNoAddress.
  for (const Interface& i : readInterfaces()) {
    if (i.kind == Kind::Lan && i.addressCount > 0) return i.addresses[0];
  }
  return kNoAddress;
}

}  // namespace

std::uint32_t CVXNetworkAdapter::LocalAddress(const char* destination, const VXNetworkParam& network) {
  // Every path through chooseLocalAddress sets why before it returns.
  const char* why = "";
  std::uint32_t address = chooseLocalAddress(destination, network, why);
  if (LogEnabled()) {
    Log(network::kLogChannel, LOG_TRACE, "CVXNetworkAdapter::LocalAddress(%s) : %s by %s",
        destination ? destination : "", address == kNoAddress ? "none" : HostAddress::toDotted(address).text(), why);
  }
  return address;
}

std::vector<AddressEntry> CVXNetworkAdapter::AddressEntries() {
  std::vector<AddressEntry> entries;
  int count = AdapterCount();
  for (std::int32_t index = 0; index < count; ++index) {
    AdapterInfoRecord record;
    // AdapterCount and AdapterInfo each read the interfaces separately, so the list may shrink
    // between them.
    if (!AdapterInfo(index, record)) break;  // an adapter went away while walking
    int addresses = AddressCount(record);
    if (record.disconnected) {
      // A disconnected adapter gives one entry with address 0, marked as its only address.
      entries.push_back({index, record.name, record.hardwareAddress, 0, true});
      continue;
    }
    for (int i = 0; i < addresses; ++i) {
      // onlyAddress makes ChooseAddressEntry store 0, meaning "the first address", so the pick
      // survives a changed address. With two or more addresses, the listed address itself is
      // stored.
      entries.push_back({index, record.name, record.hardwareAddress, record.addresses[i], addresses == 1});
    }
  }
  return entries;
}

bool CVXNetworkAdapter::ChooseAddressEntry(const std::vector<AddressEntry>& entries, int entry,
                                           VXNetworkParam& network) {
  // The special numbers are negative, so they are handled before the range check would reject
  // them.
  if (entry == network::kEntrySystemPreferred || entry == network::kEntryExternal) {
    network.AdapterMac[0] = '\0';
    network.AdapterName[0] = '\0';
    // Clearing the hardware address and name makes chooseLocalAddress skip rule 1. A stored
    // external address then decides by rule 2, and 0 leaves the choice to the route.
    network.AdapterAddress = entry == network::kEntryExternal ? network.AdapterExternalAddress : 0;
    return true;
  }
  // entry indexes the entries list, not an adapter.
  if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size()) return false;
  const AddressEntry& chosen = entries[static_cast<std::size_t>(entry)];
  copyText(network.AdapterMac, chosen.hardwareAddress);
  copyText(network.AdapterName, chosen.name);
  network.AdapterAddress = chosen.onlyAddress ? 0 : chosen.address;
  return true;
}

}  // namespace vx
