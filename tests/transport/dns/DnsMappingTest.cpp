/*
 * Tests the table that remembers where each SIP request went, keyed by CSeq number and top Via
 * branch, so that its responses, its CANCEL and its ACK find the same host and port again. The
 * fixture gives the table and the down-server list one clock that each test moves by hand, and a
 * resolver pointed at a closed loopback port. Store, lookup, route and remove are driven directly.
 * The checks cover matching, the entry's own copy of the request, expiry counted from last use,
 * CANCEL and ACK against an INVITE's entry, resolving a dotted address, and use from two threads.
 */
#include "transport/dns/DnsMapping.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <type_traits>

#include "runtime/log/LogConfig.hpp"
#include "sip/header/SipVia.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/transport/LoopbackPorts.hpp"
#include "tests/transport/dns/DnsTestMessages.hpp"
#include "transport/dns/DnsResolver.hpp"

namespace vx {
namespace {

using test::dnsTestRequest;
using test::dnsTestResponse;

class DnsMappingTest : public ::testing::Test {
 protected:
  DnsMappingTest() {
    // A closed port refuses at once: names never resolve, and no test waits on a real DNS.
    resolver_.setServer("127.0.0.1", test::freePort("127.0.0.1"));
  }

  // now_ is the clock the table and the down list both read; tests move it by hand.
  std::int64_t now_ = 0;
  // this is captured by the clock lambdas, so now_ is declared before the table and the list.
  DnsMapping mapping_{[this] { return now_; }};
  DownServerList down_{[this] { return now_; }};
  // The resolver takes the shared down list.
  DnsResolver resolver_{down_};
};

TEST_F(DnsMappingTest, ResponsesFindTheirRequestByCSeqNumberAndTopBranch) {
  Sptr<SipMsg> invite = dnsTestRequest("INVITE", 7, "z9hG4bKone");
  mapping_.store(*invite, "10.0.0.1", 5070);

  auto found = mapping_.lookup(*dnsTestResponse(180, "INVITE", 7, "z9hG4bKone"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->host, "10.0.0.1");
  EXPECT_EQ(found->port, 5070);
  EXPECT_EQ(found->request->getType(), SIP_INVITE);
  // A different CSeq number or top branch misses the entry.
  EXPECT_FALSE(mapping_.lookup(*dnsTestResponse(180, "INVITE", 8, "z9hG4bKone")));
  EXPECT_FALSE(mapping_.lookup(*dnsTestResponse(180, "INVITE", 7, "z9hG4bKtwo")));

  // The entry holds its own copy: the caller's request does not change it, and lookups share it
  // read-only instead of copying it each time.
  invite->get<SipVia>(0)->setBranch("z9hG4bKchanged");
  // Compile-time check that lookup hands out the request as const.
  static_assert(std::is_const_v<std::remove_reference_t<decltype(*found->request)>>);
  auto again = mapping_.lookup(*dnsTestResponse(180, "INVITE", 7, "z9hG4bKone"));
  EXPECT_EQ(again->request->find<SipVia>()->getBranch(), "z9hG4bKone");
  // The same pointer on both lookups: the entry is shared, not copied.
  EXPECT_EQ(again->request.get(), found->request.get());
}

TEST_F(DnsMappingTest, AnAckIsNeverKeptAndAMessageWithoutKeyIsIgnored) {
  mapping_.store(*dnsTestRequest("ACK", 7, "z9hG4bKone"), "10.0.0.1", 5070);
  EXPECT_EQ(mapping_.size(), 0u);
  // A request with no Via and no CSeq has no key.
  Sptr<SipMsg> bare = SipMsg::decode(Data("OPTIONS sip:bob@example.test SIP/2.0\r\n\r\n"));
  mapping_.store(*bare, "10.0.0.1", 5070);
  EXPECT_EQ(mapping_.size(), 0u);
  EXPECT_FALSE(mapping_.lookup(*bare));
  EXPECT_EQ(bare->count<SipVia>(), 0) << "looking for the key adds no header";
}

// Both stored at 0; the INVITE's use at 63 renews it, the REGISTER is 64 old at 64 and gone; 126
// is 63 after the renewal, so the INVITE lives, and at 190 it is 64 old.
TEST_F(DnsMappingTest, EntriesExpireSixtyFourSecondsAfterTheirLastUse) {
  mapping_.store(*dnsTestRequest("REGISTER", 1, "z9hG4bKreg"), "10.0.0.1", 5060);
  mapping_.store(*dnsTestRequest("INVITE", 2, "z9hG4bKinv"), "10.0.0.1", 5060);
  now_ = 63;
  EXPECT_TRUE(mapping_.lookup(*dnsTestResponse(180, "INVITE", 2, "z9hG4bKinv")));
  now_ = 64;
  EXPECT_FALSE(mapping_.lookup(*dnsTestResponse(200, "REGISTER", 1, "z9hG4bKreg")));
  EXPECT_EQ(mapping_.size(), 1u);
  now_ = 126;
  EXPECT_TRUE(mapping_.lookup(*dnsTestResponse(200, "INVITE", 2, "z9hG4bKinv")));
  now_ = 190;
  // size() counts no expired entry.
  EXPECT_EQ(mapping_.size(), 0u);
}

TEST_F(DnsMappingTest, AckAndCancelFollowTheirInviteAndOnlyTheAckEndsTheEntry) {
  test::LogCapture log(logconfig::kOutputDebugger);
  mapping_.store(*dnsTestRequest("INVITE", 3, "z9hG4bKinv"), "10.0.0.1", 5070);

  Data host = "example.test";
  std::uint16_t port = 0;
  mapping_.route(*dnsTestRequest("CANCEL", 3, "z9hG4bKinv"), host, port, resolver_);
  EXPECT_EQ(host, "10.0.0.1");
  EXPECT_EQ(port, 5070);
  EXPECT_EQ(mapping_.size(), 1u);
  EXPECT_NE(log.text().find("Use DNS mapping example.test:0 -> 10.0.0.1:5070."), std::string::npos) << log.text();
  // The CANCEL shares the INVITE's key but must not take its place: the INVITE's answers and
  // failover still find the INVITE.
  auto entry = mapping_.lookup(*dnsTestResponse(487, "INVITE", 3, "z9hG4bKinv"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->request->getType(), SIP_INVITE);

  host = "example.test";
  port = 0;
  // The ACK takes the same destination and removes the entry.
  mapping_.route(*dnsTestRequest("ACK", 3, "z9hG4bKinv"), host, port, resolver_);
  EXPECT_EQ(host, "10.0.0.1");
  EXPECT_EQ(port, 5070);
  EXPECT_EQ(mapping_.size(), 0u);
}

TEST_F(DnsMappingTest, OtherRequestsAreResolvedAndRemembered) {
  test::LogCapture log(logconfig::kOutputDebugger);
  Data host = "192.0.2.7";
  std::uint16_t port = 0;
  Sptr<SipMsg> invite = dnsTestRequest("INVITE", 4, "z9hG4bKfour");
  // A dotted address is kept, port 0 becomes 5060, and an entry is stored.
  mapping_.route(*invite, host, port, resolver_);
  EXPECT_EQ(host, "192.0.2.7");
  EXPECT_EQ(port, 5060);
  auto found = mapping_.lookup(*dnsTestResponse(100, "INVITE", 4, "z9hG4bKfour"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->port, 5060);
  EXPECT_FALSE(found->chosenForName) << "a dotted address has no other server to fail over to";
  EXPECT_NE(log.text().find("Resolve DNS mapping 192.0.2.7:0 -> 192.0.2.7:5060."), std::string::npos);

  // A name nothing resolves keeps its destination and is not remembered.
  host = "nowhere.test";
  port = 5080;
  // The resolver's server is a closed port, so the name does not resolve.
  mapping_.route(*dnsTestRequest("OPTIONS", 5, "z9hG4bKfive"), host, port, resolver_);
  EXPECT_EQ(host, "nowhere.test");
  EXPECT_EQ(port, 5080);
  // Only the INVITE's entry: the unresolved OPTIONS was not stored.
  EXPECT_EQ(mapping_.size(), 1u);
  EXPECT_NE(log.text().find("Cannot resolve DNS name nowhere.test:5080."), std::string::npos) << log.text();
}

// Both accounts' dispatch threads and the user agent's thread use the one table and list.
TEST_F(DnsMappingTest, TableAndDownListAreSharedByThreads) {
  constexpr int kPerThread = 300;
  // Each thread stores, looks up and marks down 300 distinct servers; even indices are then
  // removed.
  auto work = [this](int first) {
    for (int i = first; i < first + kPerThread; ++i) {
      std::string branch = "z9hG4bK" + std::to_string(i);
      // Index i gives address 10.1.(i/256).(i%256), one per index from 0 to 599.
      Data server("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
      mapping_.store(*dnsTestRequest("INVITE", i, branch), server, 5060);
      auto found = mapping_.lookup(*dnsTestResponse(180, "INVITE", i, branch));
      if (!found || found->host != server) ADD_FAILURE() << branch;
      down_.markDown(server);
      if (!down_.isDown(server)) ADD_FAILURE() << server.str();
      if (i % 2 == 0) mapping_.remove(*dnsTestResponse(200, "INVITE", i, branch));
    }
  };
  std::thread other(work, kPerThread);
  work(0);
  other.join();
  // Of 600 entries the 300 with even index were removed.
  EXPECT_EQ(mapping_.size(), static_cast<std::size_t>(kPerThread));
  // The down list keeps all 600 servers.
  EXPECT_EQ(down_.size(), static_cast<std::size_t>(2 * kPerThread));
}

}  // namespace
}  // namespace vx
