/*
 * Checks CVXNetworkAdapter's adapter listing and address choice against devices made with the ip
 * tool, each test in a fresh network namespace. Tests build the network first, then compare what
 * AdapterInfo, AddressEntries, the two Find functions, LocalAddress and ChooseAddressEntry report
 * with what the kernel was told. LAN adapters are indexed from 0 in kernel order and
 * point-to-point ones from kPointToPointBase, so expectations look LAN names up through lanIndexOf
 * instead of fixing indexes. HostsOverride swaps /etc/hosts and the host name for the host-name
 * fallback cases, and the command-line tool is run last.
 */
#include "media/network/CVXNetworkAdapter.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/media/network/PrivateNetwork.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx {
namespace {

using network::kNoAddress;
using network::kNoAdapter;
using network::kPointToPointBase;

std::uint32_t ip(const char* dotted) { return ::inet_addr(dotted); }

// kNoAddress prints as "none" so expectations can name the absent case; inet_ntoa's static buffer
// is copied into the returned string at once.
std::string dotted(std::uint32_t address) {
  if (address == kNoAddress) return "none";
  in_addr in{};
  in.s_addr = address;
  return ::inet_ntoa(in);
}

class NetworkAdapterTest : public ::testing::Test {
 protected:
  // Every test skips unless it gets a fresh namespace, so the fixed device names below never meet
  // ones left by an earlier test.
  void SetUp() override { VX_NEED_PRIVATE_NETWORK(); }

  // An ASSERT here returns only from this helper, skipping the remaining commands; the fatal
  // failure is still recorded for the test.
  void run(const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
      test::ToolRun result = test::shell(command);
      ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    }
  }

  // A veth pair: vxa (two addresses, the second under an alias label) and vxb (none); a tun
  // device with its own address and a route through it; a second tun whose route takes its
  // source address from the loopback interface, as VPN clients do.
  void buildNetwork() {
    run({"ip link add vxa type veth peer name vxb",
         "ip link set vxa address 02:00:00:00:00:0a",
         "ip link set vxb address 02:00:00:00:00:0b",
         "ip addr add 10.1.0.1/24 dev vxa",
         "ip addr add 10.2.0.1/16 dev vxa label vxa:1",
         "ip link set vxa up",
         "ip link set vxb up",
         "ip tuntap add dev vxtun mode tun",
         "ip addr add 10.8.0.2 peer 10.8.0.1 dev vxtun",
         "ip link set vxtun up",
         "ip route add 198.51.100.0/24 dev vxtun",
         "ip tuntap add dev vxvpn mode tun",
         "ip link set vxvpn up",
         "ip addr add 192.0.2.7/32 dev lo",
         "ip route add 203.0.113.0/24 dev vxvpn src 192.0.2.7"});
  }

  // Searches only LAN indexes 0 to AdapterCount()-1, so tun names give kNoAdapter here.
  static std::int32_t lanIndexOf(const char* name) {
    for (std::int32_t index = 0; index < CVXNetworkAdapter::AdapterCount(); ++index) {
      AdapterInfoRecord record;
      if (CVXNetworkAdapter::AdapterInfo(index, record) && std::string(record.name) == name) return index;
    }
    return kNoAdapter;
  }

  // Held for the fixture's whole life so every call sees the same parameter store.
  test::TempRegistry registry_;  // the tool reads the Network parameters from here
};

TEST_F(NetworkAdapterTest, ListShowsLanAdaptersWithHardwareAddressesAndAddresses) {
  buildNetwork();
  // Of lo, vxa, vxb, vxtun and vxvpn, only the veth pair counts.
  ASSERT_EQ(CVXNetworkAdapter::AdapterCount(), 2) << "loopback and tun are not LAN adapters";

  // The LAN adapters come in the kernel's interface order.
  std::vector<std::string> names;
  for (std::int32_t index = 0; index < 2; ++index) {
    AdapterInfoRecord record;
    ASSERT_TRUE(CVXNetworkAdapter::AdapterInfo(index, record));
    names.push_back(record.name);
  }
  // The copy sorted by kernel index equals names only if AdapterInfo already returned them in that
  // order.
  std::vector<std::string> byKernelOrder = names;
  std::sort(byKernelOrder.begin(), byKernelOrder.end(),
            [](const std::string& a, const std::string& b) { return ::if_nametoindex(a.c_str()) < ::if_nametoindex(b.c_str()); });
  EXPECT_EQ(names, byKernelOrder);

  AdapterInfoRecord a;
  ASSERT_TRUE(CVXNetworkAdapter::AdapterInfo(lanIndexOf("vxa"), a));
  EXPECT_STREQ(a.hardwareAddress, "02-00-00-00-00-0a");
  EXPECT_EQ(a.disconnected, 0);
  EXPECT_EQ(a.dialUp, 0);
  ASSERT_EQ(CVXNetworkAdapter::AddressCount(a), 2) << "the alias-labelled address belongs to vxa";
  EXPECT_EQ(dotted(a.addresses[0]), "10.1.0.1");
  EXPECT_EQ(dotted(a.masks[0]), "255.255.255.0");
  EXPECT_EQ(dotted(a.addresses[1]), "10.2.0.1");
  EXPECT_EQ(dotted(a.masks[1]), "255.255.0.0");

  AdapterInfoRecord b;
  ASSERT_TRUE(CVXNetworkAdapter::AdapterInfo(lanIndexOf("vxb"), b));
  EXPECT_STREQ(b.hardwareAddress, "02-00-00-00-00-0b");
  EXPECT_EQ(b.disconnected, 1);
  EXPECT_EQ(CVXNetworkAdapter::AddressCount(b), 0);

  AdapterInfoRecord tun;
  // vxtun was created before vxvpn, and the first point-to-point slot is expected to be it.
  ASSERT_TRUE(CVXNetworkAdapter::AdapterInfo(kPointToPointBase, tun));
  EXPECT_STREQ(tun.name, "vxtun");
  EXPECT_EQ(dotted(tun.addresses[0]), "10.8.0.2");

  // Indexes just outside both ranges: one past the two LAN adapters, below 0, two past the
  // point-to-point base and one below it.
  for (std::int32_t nothing : {2, -1, -2, kPointToPointBase + 2, kPointToPointBase - 1}) {
    AdapterInfoRecord record;
    // Any nonzero value works here; it shows that a failing call still clears the record.
    record.disconnected = 7;
    EXPECT_FALSE(CVXNetworkAdapter::AdapterInfo(nothing, record)) << nothing;
    EXPECT_EQ(record.disconnected, 0) << "the record is zeroed first";
  }
}

TEST_F(NetworkAdapterTest, AddressEntriesListEachAddressAndDisconnectedAdaptersOnce) {
  buildNetwork();
  std::vector<AddressEntry> entries = CVXNetworkAdapter::AddressEntries();
  std::vector<std::string> seen;
  for (const AddressEntry& entry : entries) {
    // One line per entry: an address of 0 prints as "-", and onlyAddress adds " only".
    seen.push_back(entry.name + " " + entry.hardwareAddress + " " + (entry.address ? dotted(entry.address) : "-") +
                   (entry.onlyAddress ? " only" : ""));
  }
  std::vector<std::string> expected = {"vxa 02-00-00-00-00-0a 10.1.0.1", "vxa 02-00-00-00-00-0a 10.2.0.1",
                                       "vxb 02-00-00-00-00-0b - only"};
  // Entries follow adapter order; if vxb sorts first its single entry moves to the front, so
  // rotating {a1, a2, b} by two gives {b, a1, a2}.
  if (lanIndexOf("vxb") < lanIndexOf("vxa")) std::rotate(expected.begin(), expected.begin() + 2, expected.end());
  EXPECT_EQ(seen, expected);
}

TEST_F(NetworkAdapterTest, RecordHoldsAtMostSixteenAddresses) {
  run({"ip link add vxa type veth peer name vxb"});
  for (int i = 1; i <= 18; ++i) run({"ip addr add 10.3.0." + std::to_string(i) + "/24 dev vxa"});
  AdapterInfoRecord record;
  ASSERT_TRUE(CVXNetworkAdapter::AdapterInfo(lanIndexOf("vxa"), record));
  EXPECT_EQ(CVXNetworkAdapter::AddressCount(record), 16);
  EXPECT_EQ(dotted(record.addresses[15]), "10.3.0.16");
  std::vector<AddressEntry> entries = CVXNetworkAdapter::AddressEntries();
  // AddressEntries keeps the same cap of sixteen per adapter.
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const AddressEntry& e) { return e.name == "vxa"; }), 16);
}

TEST_F(NetworkAdapterTest, FindAdapterByAddressMatchesHardwareAddressThenName) {
  buildNetwork();
  // A second adapter with vxa's hardware address, as a VLAN on it would have.
  run({"ip link add vxc type veth peer name vxd", "ip link set vxc address 02:00:00:00:00:0a"});
  struct Case {
    const char* hardwareAddress;
    const char* name;
    const char* expected;  // adapter name, or null for none
  } cases[] = {
      {"02-00-00-00-00-0a", "vxa", "vxa"},
      {"02-00-00-00-00-0A", "vxa", "vxa"},  // typed in upper case
      {"02-00-00-00-00-0a", "vxc", "vxc"},
      {"02-00-00-00-00-0b", "renamed", "vxb"},
      {"02-00-00-00-00-0f", "vxa", nullptr},
      {"", "vxa", nullptr},
  };
  for (const Case& c : cases) {
    std::int32_t index = CVXNetworkAdapter::FindAdapterByAddress(c.hardwareAddress, c.name);
    std::int32_t expected = c.expected ? lanIndexOf(c.expected) : kNoAdapter;
    EXPECT_EQ(index, expected) << c.hardwareAddress << " " << c.name;
  }
  // Two adapters share the address: with an unknown name one of them is still found.
  std::int32_t either = CVXNetworkAdapter::FindAdapterByAddress("02-00-00-00-00-0a", "other");
  EXPECT_TRUE(either == lanIndexOf("vxa") || either == lanIndexOf("vxc")) << either;
}

TEST_F(NetworkAdapterTest, FindAdapterForDestinationFollowsTheKernelsRoute) {
  buildNetwork();
  struct Case {
    const char* destination;
    const char* expected;  // LAN adapter name, "p2p" for the first point-to-point one, or null for none
  } cases[] = {
      {"10.1.0.9", "vxa"},
      {"10.2.200.1", "vxa"},
      {"198.51.100.1", "p2p"},
      {"203.0.113.5", nullptr},  // its source address lives on loopback
      {"127.0.0.1", nullptr},
      {"192.0.2.200", nullptr},  // no route at all
      {"not-an-address", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // Null maps to kNoAdapter, "p2p" to kPointToPointBase, any other name to its LAN index.
    std::int32_t expected = !c.expected ? kNoAdapter : std::string(c.expected) == "p2p" ? kPointToPointBase : lanIndexOf(c.expected);
    EXPECT_EQ(CVXNetworkAdapter::FindAdapterForDestination(c.destination), expected) << c.destination;
  }
}

// snprintf truncates to each field and always terminates; an address of 0 is what the cases treat
// as the adapter's first one or automatic.
VXNetworkParam choice(const char* mac, const char* name, const char* address, const char* external = "0.0.0.0") {
  VXNetworkParam network{};
  std::snprintf(network.AdapterMac, sizeof network.AdapterMac, "%s", mac);
  std::snprintf(network.AdapterName, sizeof network.AdapterName, "%s", name);
  network.AdapterAddress = ip(address);
  network.AdapterExternalAddress = ip(external);
  return network;
}

TEST_F(NetworkAdapterTest, LocalAddressFollowsItsThreeRules) {
  buildNetwork();
  {
    test::HostsOverride hosts("vxnethost", "127.0.0.1 localhost\n10.2.0.1 vxnethost\n");
    ASSERT_TRUE(hosts.ok());
    struct Case {
      const char* rule;
      VXNetworkParam network;
      const char* destination;
      const char* expected;
    } cases[] = {
        {"1: chosen adapter, its first address", choice("02-00-00-00-00-0a", "vxa", "0.0.0.0"), "10.2.0.9", "10.1.0.1"},
        {"1: chosen adapter and address", choice("02-00-00-00-00-0a", "vxa", "10.2.0.1"), "10.1.0.9", "10.2.0.1"},
        {"1: address not on the adapter", choice("02-00-00-00-00-0a", "vxa", "10.9.9.9"), "10.1.0.9", "none"},
        {"1: adapter no longer there", choice("02-00-00-00-00-0e", "gone", "0.0.0.0"), "10.1.0.9", "none"},
        {"1: adapter without address", choice("02-00-00-00-00-0b", "vxb", "0.0.0.0"), "10.1.0.9", "none"},
        {"2: external address", choice("", "", "192.0.2.55", "192.0.2.55"), "10.1.0.9", "192.0.2.55"},
        {"3: LAN route, first address", choice("", "", "0.0.0.0"), "10.2.0.77", "10.1.0.1"},
        {"3: tun route", choice("", "", "0.0.0.0"), "198.51.100.1", "10.8.0.2"},
        {"3: route with a loopback source", choice("", "", "0.0.0.0"), "203.0.113.5", "192.0.2.7"},
        {"3: loopback peer", choice("", "", "0.0.0.0"), "127.0.0.1", "127.0.0.1"},
        {"3: no route", choice("", "", "0.0.0.0"), "192.0.2.200", "none"},
        {"3: name of this machine", choice("", "", "0.0.0.0"), "vxnethost", "10.1.0.1"},
        {"3: unresolvable, host name", choice("", "", "0.0.0.0"), "no-such-host.invalid", "10.2.0.1"},
        {"3: no destination, host name", choice("", "", "0.0.0.0"), "", "10.2.0.1"},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(dotted(CVXNetworkAdapter::LocalAddress(c.destination, c.network)), c.expected) << c.rule;
    }
  }
}

TEST_F(NetworkAdapterTest, RouteThroughTunGivesTheKernelsSourceAddress) {
  buildNetwork();
  // A tun route whose source address is not the tun's own (a VPN that numbers its traffic from an
  // address on loopback) has no LAN adapter to take a first address from.
  VXNetworkParam automatic = choice("", "", "0.0.0.0");
  // With no LAN adapter on the path, the kernel's source address for the route is used, and
  // SourceAddressFor gives the same answer.
  EXPECT_EQ(dotted(CVXNetworkAdapter::LocalAddress("203.0.113.5", automatic)), "192.0.2.7");
  EXPECT_EQ(dotted(CVXNetworkAdapter::SourceAddressFor(ip("203.0.113.5"))), "192.0.2.7");
  EXPECT_EQ(dotted(CVXNetworkAdapter::LocalAddress("198.51.100.1", automatic)), "10.8.0.2");
}

TEST_F(NetworkAdapterTest, HostNameFallbackSkipsLoopbackAddresses) {
  // Maps the host name to a loopback address, which the fallback must not hand out.
  const char* debianDefault = "127.0.0.1 localhost\n127.0.1.1 vxnethost\n";
  {
    // Nothing but loopback on the machine: no address a peer could reach.
    test::HostsOverride hosts("vxnethost", debianDefault);
    ASSERT_TRUE(hosts.ok());
    // Before buildNetwork only lo exists, so no reachable address is left.
    EXPECT_EQ(dotted(CVXNetworkAdapter::LocalAddress("", choice("", "", "0.0.0.0"))), "none");
  }
  buildNetwork();
  struct Case {
    const char* hosts;
    const char* expected;
  } cases[] = {
      {debianDefault, "10.1.0.1"},  // the first LAN address instead
      {"127.0.0.1 localhost\n127.0.1.1 vxnethost\n10.2.0.1 vxnethost\n", "10.2.0.1"},
  };
  for (const Case& c : cases) {
    test::HostsOverride hosts("vxnethost", c.hosts);
    ASSERT_TRUE(hosts.ok());
    EXPECT_EQ(dotted(CVXNetworkAdapter::LocalAddress("", choice("", "", "0.0.0.0"))), c.expected) << c.hosts;
  }
}

TEST_F(NetworkAdapterTest, ChosenEntryIsWhatLocalAddressAnswers) {
  buildNetwork();
  std::vector<AddressEntry> entries = CVXNetworkAdapter::AddressEntries();
  // The external address is set but stays unused while an adapter is chosen, since rule 1 comes
  // first.
  VXNetworkParam network = choice("", "", "0.0.0.0", "192.0.2.99");
  // For every entry, LocalAddress with a destination on vxa must give back the entry's own
  // address, or "none" for vxb.
  for (int entry = 0; entry < static_cast<int>(entries.size()); ++entry) {
    ASSERT_TRUE(CVXNetworkAdapter::ChooseAddressEntry(entries, entry, network));
    EXPECT_STREQ(network.AdapterMac, entries[entry].hardwareAddress.c_str());
    EXPECT_STREQ(network.AdapterName, entries[entry].name.c_str());
    // One address per adapter is stored as "the adapter's first one" so it may change.
    EXPECT_EQ(network.AdapterAddress, entries[entry].onlyAddress ? 0u : entries[entry].address);
    std::string expected = entries[entry].address ? dotted(entries[entry].address) : "none";
    EXPECT_EQ(dotted(CVXNetworkAdapter::LocalAddress("10.1.0.9", network)), expected) << entry;
  }
  // Choosing external clears the adapter fields, so rule 2 answers with 192.0.2.99.
  ASSERT_TRUE(CVXNetworkAdapter::ChooseAddressEntry(entries, network::kEntryExternal, network));
  EXPECT_STREQ(network.AdapterMac, "");
  EXPECT_EQ(dotted(CVXNetworkAdapter::LocalAddress("10.1.0.9", network)), "192.0.2.99");
  ASSERT_TRUE(CVXNetworkAdapter::ChooseAddressEntry(entries, network::kEntrySystemPreferred, network));
  EXPECT_EQ(network.AdapterAddress, 0u);
  EXPECT_EQ(dotted(CVXNetworkAdapter::LocalAddress("10.2.0.9", network)), "10.1.0.1");
  // One past the last entry and a negative index outside the special choices are refused.
  EXPECT_FALSE(CVXNetworkAdapter::ChooseAddressEntry(entries, static_cast<int>(entries.size()), network));
  EXPECT_FALSE(CVXNetworkAdapter::ChooseAddressEntry(entries, -3, network));
}

TEST_F(NetworkAdapterTest, ToolListsTheEntriesUsersPickFrom) {
  buildNetwork();
  // The tool is given by the VXNET_TOOL build path and reads its parameters from the fixture's
  // registry.
  test::ToolRun listed = test::shell(std::string(VXNET_TOOL) + " list");
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("-1  system preferred"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("vxa  02-00-00-00-00-0a  10.2.0.1"), std::string::npos) << listed.output;
  // An adapter without addresses is listed once, marked disconnected.
  EXPECT_NE(listed.output.find("vxb  02-00-00-00-00-0b  disconnected"), std::string::npos) << listed.output;

  test::ToolRun local = test::shell(std::string(VXNET_TOOL) + " local 203.0.113.5");
  EXPECT_EQ(local.exitCode, 0) << local.output;
  EXPECT_NE(local.output.find("192.0.2.7"), std::string::npos) << local.output;

  // An unknown subcommand must fail with a nonzero exit code.
  EXPECT_NE(test::shell(std::string(VXNET_TOOL) + " frobnicate").exitCode, 0);
}

}  // namespace
}  // namespace vx
